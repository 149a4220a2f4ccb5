#include "viewer/ipc/protocol/terrain_requests.hpp"

namespace qv::viewer::ipc::requests {

std::span<const MemberDecl<LoadTerrain>> LoadTerrain::members() {
    using R = LoadTerrain;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::path>("path"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetTerrainCamera>> SetTerrainCamera::members() {
    using R = SetTerrainCamera;
    static constexpr std::array<MemberDecl<R>, 5> kMembers{{
        defaulted_member<&R::phi_deg>("phi_deg"),
        defaulted_member<&R::theta_deg>("theta_deg"),
        defaulted_member<&R::radius>("radius"),
        defaulted_member<&R::fov_deg>("fov_deg"),
        optional_member<&R::target>("target"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetTerrainSun>> SetTerrainSun::members() {
    using R = SetTerrainSun;
    static constexpr std::array<MemberDecl<R>, 4> kMembers{{
        defaulted_member<&R::azimuth_deg>("azimuth_deg"),
        defaulted_member<&R::elevation_deg>("elevation_deg"),
        defaulted_member<&R::intensity>("intensity"),
        optional_member<&R::source>("source"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetTerrain>> SetTerrain::members() {
    using R = SetTerrain;
    static constexpr std::array<MemberDecl<R>, 14> kMembers{{
        optional_member<&R::phi>("phi"),
        optional_member<&R::theta>("theta"),
        optional_member<&R::radius>("radius"),
        optional_member<&R::fov>("fov"),
        optional_member<&R::sun_azimuth>("sun_azimuth"),
        optional_member<&R::sun_elevation>("sun_elevation"),
        optional_member<&R::sun_intensity>("sun_intensity"),
        optional_member<&R::ambient>("ambient"),
        optional_member<&R::zscale>("zscale"),
        optional_member<&R::shadow>("shadow"),
        optional_member<&R::background>("background"),
        optional_member<&R::water_level>("water_level"),
        optional_member<&R::water_color>("water_color"),
        optional_member<&R::target>("target"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetTerrainScatter>> SetTerrainScatter::members() {
    using R = SetTerrainScatter;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        defaulted_member<&R::batches>("batches"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetOitEnabled>> SetOitEnabled::members() {
    using R = SetOitEnabled;
    static constexpr std::array<MemberDecl<R>, 2> kMembers{{
        required_member<&R::enabled>("enabled"),
        defaulted_member<&R::mode>("mode"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetTaaEnabled>> SetTaaEnabled::members() {
    using R = SetTaaEnabled;
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::enabled>("enabled"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetTaaParams>> SetTaaParams::members() {
    using R = SetTaaParams;
    static constexpr std::array<MemberDecl<R>, 3> kMembers{{
        optional_member<&R::history_weight>("history_weight"),
        optional_member<&R::jitter_scale>("jitter_scale"),
        optional_member<&R::enable_jitter>("enable_jitter"),
    }};
    return kMembers;
}
}  // namespace qv::viewer::ipc::requests
