#include "viewer/ipc/protocol/overlay_requests.hpp"

namespace qv::viewer::ipc::requests {

std::span<const MemberDecl<LoadOverlay>> LoadOverlay::members() {
    using R = LoadOverlay;
    static constexpr std::array<MemberDecl<R>, 5> kMembers{{
        required_member<&R::name>("name"),
        required_member<&R::path>("path"),
        optional_member<&R::extent>("extent"),
        optional_member<&R::opacity>("opacity"),
        optional_member<&R::z_order>("z_order"),
    }};
    return kMembers;
}

std::span<const MemberDecl<RemoveOverlay>> RemoveOverlay::members() {
    using R = RemoveOverlay;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::id>("id"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetOverlayVisible>> SetOverlayVisible::members() {
    using R = SetOverlayVisible;
    static constexpr std::array<MemberDecl<R>, 2> kMembers{{
        required_member<&R::id>("id"),
        required_member<&R::visible>("visible"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetOverlayOpacity>> SetOverlayOpacity::members() {
    using R = SetOverlayOpacity;
    static constexpr std::array<MemberDecl<R>, 2> kMembers{{
        required_member<&R::id>("id"),
        required_member<&R::opacity>("opacity"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetGlobalOverlayOpacity>> SetGlobalOverlayOpacity::members() {
    using R = SetGlobalOverlayOpacity;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::opacity>("opacity"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetOverlaysEnabled>> SetOverlaysEnabled::members() {
    using R = SetOverlaysEnabled;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::enabled>("enabled"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetOverlaySolid>> SetOverlaySolid::members() {
    using R = SetOverlaySolid;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::solid>("solid"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetOverlayPreserveColors>> SetOverlayPreserveColors::members() {
    using R = SetOverlayPreserveColors;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::preserve_colors>("preserve_colors"),
    }};
    return kMembers;
}

std::span<const MemberDecl<RemoveVectorOverlay>> RemoveVectorOverlay::members() {
    using R = RemoveVectorOverlay;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::id>("id"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetVectorOverlayVisible>> SetVectorOverlayVisible::members() {
    using R = SetVectorOverlayVisible;
    static constexpr std::array<MemberDecl<R>, 2> kMembers{{
        required_member<&R::id>("id"),
        required_member<&R::visible>("visible"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetVectorOverlayOpacity>> SetVectorOverlayOpacity::members() {
    using R = SetVectorOverlayOpacity;
    static constexpr std::array<MemberDecl<R>, 2> kMembers{{
        required_member<&R::id>("id"),
        required_member<&R::opacity>("opacity"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetVectorOverlaysEnabled>> SetVectorOverlaysEnabled::members() {
    using R = SetVectorOverlaysEnabled;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::enabled>("enabled"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetGlobalVectorOverlayOpacity>> SetGlobalVectorOverlayOpacity::members() {
    using R = SetGlobalVectorOverlayOpacity;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::opacity>("opacity"),
    }};
    return kMembers;
}

std::span<const MemberDecl<AddVectorOverlay>> AddVectorOverlay::members() {
    using R = AddVectorOverlay;
    static constexpr std::array<MemberDecl<R>, 12> kMembers{{
        position_required_member<&R::id>("id"),
        required_member<&R::name>("name"),
        required_member<&R::vertices>("vertices"),
        required_member<&R::indices>("indices"),
        defaulted_member<&R::primitive>("primitive"),
        defaulted_member<&R::drape>("drape"),
        defaulted_member<&R::drape_offset>("drape_offset"),
        defaulted_member<&R::opacity>("opacity"),
        defaulted_member<&R::depth_bias>("depth_bias"),
        defaulted_member<&R::line_width>("line_width"),
        defaulted_member<&R::point_size>("point_size"),
        defaulted_member<&R::z_order>("z_order"),
    }};
    return kMembers;
}

std::span<const MemberDecl<LoadPointCloud>> LoadPointCloud::members() {
    using R = LoadPointCloud;
    static constexpr std::array<MemberDecl<R>, 4> kMembers{{
        required_member<&R::path>("path"),
        defaulted_member<&R::point_size>("point_size"),
        defaulted_member<&R::max_points>("max_points"),
        optional_member<&R::color_mode>("color_mode"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetPointCloudParams>> SetPointCloudParams::members() {
    using R = SetPointCloudParams;
    static constexpr std::array<MemberDecl<R>, 6> kMembers{{
        optional_member<&R::point_size>("point_size"),
        optional_member<&R::visible>("visible"),
        optional_member<&R::color_mode>("color_mode"),
        optional_member<&R::phi>("phi"),
        optional_member<&R::theta>("theta"),
        optional_member<&R::radius>("radius"),
    }};
    return kMembers;
}
}  // namespace qv::viewer::ipc::requests
