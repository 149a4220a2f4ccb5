#include "viewer/ipc/protocol/scene_requests.hpp"

namespace qv::viewer::ipc::requests {

std::span<const MemberDecl<LoadObj>> LoadObj::members() {
    using R = LoadObj;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::path>("path"),
    }};
    return kMembers;
}

std::span<const MemberDecl<LoadGltf>> LoadGltf::members() {
    using R = LoadGltf;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::path>("path"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetTransform>> SetTransform::members() {
    using R = SetTransform;
    static constexpr std::array<MemberDecl<R>, 3> kMembers{{
        optional_member<&R::translation>("translation"),
        optional_member<&R::rotation_quat>("rotation_quat"),
        optional_member<&R::scale>("scale"),
    }};
    return kMembers;
}

std::span<const MemberDecl<CamLookat>> CamLookat::members() {
    using R = CamLookat;
    static constexpr std::array<MemberDecl<R>, 3> kMembers{{
        required_member<&R::eye>("eye"),
        required_member<&R::target>("target"),
        defaulted_member<&R::up>("up"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetFov>> SetFov::members() {
    using R = SetFov;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::deg>("deg"),
    }};
    return kMembers;
}

std::span<const MemberDecl<LitSun>> LitSun::members() {
    using R = LitSun;
    static constexpr std::array<MemberDecl<R>, 2> kMembers{{
        required_member<&R::azimuth_deg>("azimuth_deg"),
        required_member<&R::elevation_deg>("elevation_deg"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetObservation>> SetObservation::members() {
    using R = SetObservation;
    static constexpr std::array<MemberDecl<R>, 9> kMembers{{
        required_member<&R::year>("year"),
        required_member<&R::month>("month"),
        required_member<&R::day>("day"),
        required_member<&R::hour>("hour"),
        required_member<&R::minute>("minute"),
        required_member<&R::second>("second"),
        required_member<&R::latitude_deg>("latitude_deg"),
        required_member<&R::longitude_deg>("longitude_deg"),
        defaulted_member<&R::height_m>("height_m"),
    }};
    return kMembers;
}

std::span<const MemberDecl<LitIbl>> LitIbl::members() {
    using R = LitIbl;
    static constexpr std::array<MemberDecl<R>, 2> kMembers{{
        required_member<&R::path>("path"),
        defaulted_member<&R::intensity>("intensity"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetZScale>> SetZScale::members() {
    using R = SetZScale;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::value>("value"),
    }};
    return kMembers;
}

std::span<const MemberDecl<Snapshot>> Snapshot::members() {
    using R = Snapshot;
    static constexpr std::array<MemberDecl<R>, 3> kMembers{{
        required_member<&R::path>("path"),
        optional_member<&R::width>("width"),
        optional_member<&R::height>("height"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SaveBundle>> SaveBundle::members() {
    using R = SaveBundle;
    static constexpr std::array<MemberDecl<R>, 2> kMembers{{
        required_member<&R::path>("path"),
        optional_member<&R::name>("name"),
    }};
    return kMembers;
}

std::span<const MemberDecl<LoadBundle>> LoadBundle::members() {
    using R = LoadBundle;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::path>("path"),
    }};
    return kMembers;
}

std::span<const MemberDecl<PickAt>> PickAt::members() {
    using R = PickAt;
    static constexpr std::array<MemberDecl<R>, 4> kMembers{{
        required_member<&R::x>("x"),
        required_member<&R::y>("y"),
        defaulted_member<&R::shift>("shift"),
        defaulted_member<&R::ctrl>("ctrl"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetLassoMode>> SetLassoMode::members() {
    using R = SetLassoMode;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::enabled>("enabled"),
    }};
    return kMembers;
}

}  // namespace qv::viewer::ipc::requests
