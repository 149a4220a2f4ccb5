#include "viewer/ipc/protocol/label_requests.hpp"

namespace qv::viewer::ipc::requests {

std::span<const MemberDecl<AddLabel>> AddLabel::members() {
    using R = AddLabel;
    static constexpr std::array<MemberDecl<R>, 16> kMembers{{
        optional_member<&R::id>("id"),
        required_member<&R::text>("text"),
        required_member<&R::world_pos>("world_pos"),
        optional_member<&R::size>("size"),
        optional_member<&R::color>("color"),
        optional_member<&R::halo_color>("halo_color"),
        optional_member<&R::halo_width>("halo_width"),
        optional_member<&R::priority>("priority"),
        optional_member<&R::min_zoom>("min_zoom"),
        optional_member<&R::max_zoom>("max_zoom"),
        optional_member<&R::offset>("offset"),
        optional_member<&R::rotation>("rotation"),
        optional_member<&R::underline>("underline"),
        optional_member<&R::small_caps>("small_caps"),
        optional_member<&R::leader>("leader"),
        optional_member<&R::horizon_fade_angle>("horizon_fade_angle"),
    }};
    return kMembers;
}

std::span<const MemberDecl<AddLineLabel>> AddLineLabel::members() {
    using R = AddLineLabel;
    static constexpr std::array<MemberDecl<R>, 12> kMembers{{
        optional_member<&R::id>("id"),
        required_member<&R::text>("text"),
        required_member<&R::polyline>("polyline"),
        optional_member<&R::size>("size"),
        optional_member<&R::color>("color"),
        optional_member<&R::halo_color>("halo_color"),
        optional_member<&R::halo_width>("halo_width"),
        optional_member<&R::priority>("priority"),
        optional_member<&R::placement>("placement"),
        optional_member<&R::repeat_distance>("repeat_distance"),
        optional_member<&R::min_zoom>("min_zoom"),
        optional_member<&R::max_zoom>("max_zoom"),
    }};
    return kMembers;
}

std::span<const MemberDecl<RemoveLabel>> RemoveLabel::members() {
    using R = RemoveLabel;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::id>("id"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetLabelsEnabled>> SetLabelsEnabled::members() {
    using R = SetLabelsEnabled;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::enabled>("enabled"),
    }};
    return kMembers;
}

std::span<const MemberDecl<LoadLabelAtlas>> LoadLabelAtlas::members() {
    using R = LoadLabelAtlas;
    static constexpr std::array<MemberDecl<R>, 2> kMembers{{
        required_member<&R::atlas_png_path>("atlas_png_path"),
        required_member<&R::metrics_json_path>("metrics_json_path"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetLabelZoom>> SetLabelZoom::members() {
    using R = SetLabelZoom;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::zoom>("zoom"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetMaxVisibleLabels>> SetMaxVisibleLabels::members() {
    using R = SetMaxVisibleLabels;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::max, &decode_usize>("max"),
    }};
    return kMembers;
}

std::span<const MemberDecl<AddCurvedLabel>> AddCurvedLabel::members() {
    using R = AddCurvedLabel;
    static constexpr std::array<MemberDecl<R>, 10> kMembers{{
        optional_member<&R::id>("id"),
        required_member<&R::text>("text"),
        required_member<&R::polyline>("polyline"),
        optional_member<&R::size>("size"),
        optional_member<&R::color>("color"),
        optional_member<&R::halo_color>("halo_color"),
        optional_member<&R::halo_width>("halo_width"),
        optional_member<&R::priority>("priority"),
        optional_member<&R::tracking>("tracking"),
        defaulted_member<&R::center_on_path>("center_on_path"),
    }};
    return kMembers;
}

std::span<const MemberDecl<AddCallout>> AddCallout::members() {
    using R = AddCallout;
    static constexpr std::array<MemberDecl<R>, 11> kMembers{{
        position_required_member<&R::id>("id"),
        required_member<&R::text>("text"),
        required_member<&R::anchor>("anchor"),
        optional_member<&R::offset>("offset"),
        optional_member<&R::background_color>("background_color"),
        optional_member<&R::border_color>("border_color"),
        optional_member<&R::border_width>("border_width"),
        optional_member<&R::corner_radius>("corner_radius"),
        optional_member<&R::padding>("padding"),
        optional_member<&R::text_size>("text_size"),
        optional_member<&R::text_color>("text_color"),
    }};
    return kMembers;
}

std::span<const MemberDecl<RemoveCallout>> RemoveCallout::members() {
    using R = RemoveCallout;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::id>("id"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetLabelTypography>> SetLabelTypography::members() {
    using R = SetLabelTypography;
    static constexpr std::array<MemberDecl<R>, 4> kMembers{{
        optional_member<&R::tracking>("tracking"),
        optional_member<&R::kerning>("kerning"),
        optional_member<&R::line_height>("line_height"),
        optional_member<&R::word_spacing>("word_spacing"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetDeclutterAlgorithm>> SetDeclutterAlgorithm::members() {
    using R = SetDeclutterAlgorithm;
    static constexpr std::array<MemberDecl<R>, 3> kMembers{{
        required_member<&R::algorithm>("algorithm"),
        optional_member<&R::seed>("seed"),
        optional_member<&R::max_iterations, &decode_usize>("max_iterations"),
    }};
    return kMembers;
}

}  // namespace qv::viewer::ipc::requests
