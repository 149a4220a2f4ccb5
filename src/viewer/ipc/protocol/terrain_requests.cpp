/*
 * Tables that tell the record decoder, for each terrain and transparency request, which wire name
 * fills which member and whether it is required, defaulted or optional. Each members() function
 * hands out a span over its own static constexpr array, so the view stays valid after the call and
 * nothing is built at run time. Requests also have an array form whose end may be left off, so the
 * order of entries counts as well as their names. Checks on the values themselves are not made
 * here.
 */
#include "viewer/ipc/protocol/terrain_requests.hpp"

namespace qv::viewer::ipc::requests {

std::span<const MemberDecl<LoadTerrain>> LoadTerrain::members() {
    using R = LoadTerrain;
    // The count is written out and has to change with the list; one entry too many does not
    // compile. The array must stay static, or the returned span would point at a dead local.
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        required_member<&R::path>("path"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetTerrainCamera>> SetTerrainCamera::members() {
    using R = SetTerrainCamera;
    // The four numbers fall back to defaults, so after decoding a left-out angle looks the same as
    // one sent with the default value. An absent target stays recognisable as unset.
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
    // Any source text gets past this table; the terrain translation is where it is held to the
    // accepted names.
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
    // Unlike the camera and sun requests above, nothing here is defaulted, so one value can be
    // sent alone: with just zscale given, the other thirteen members stay unset. The wire names
    // differ too, such as phi here and phi_deg there.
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
    // A request without batches is not refused; it decodes with the member's default.
    static constexpr std::array<MemberDecl<R>, 1> kMembers{{
        defaulted_member<&R::batches>("batches"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetTerrainPbr>> SetTerrainPbr::members() {
    using R = SetTerrainPbr;
    // All 21 entries are optional, which lets the translation tell a left-out sub-record from a
    // given one. The rotation is accepted under two wire names, hdr_rotate_deg and hdr_rotate, and
    // both fill the same member.
    static constexpr std::array<MemberDecl<R>, 21> kMembers{{
        optional_member<&R::enabled>("enabled"),
        optional_member<&R::hdr_path>("hdr_path"),
        optional_member<&R::ibl_intensity>("ibl_intensity"),
        also_named(optional_member<&R::hdr_rotate_deg>("hdr_rotate_deg"), "hdr_rotate"),
        optional_member<&R::shadow_technique>("shadow_technique"),
        optional_member<&R::shadow_map_res>("shadow_map_res"),
        optional_member<&R::exposure>("exposure"),
        optional_member<&R::msaa>("msaa"),
        optional_member<&R::normal_strength>("normal_strength"),
        optional_member<&R::height_ao>("height_ao"),
        optional_member<&R::sun_visibility>("sun_visibility"),
        optional_member<&R::materials>("materials"),
        optional_member<&R::vector_overlay>("vector_overlay"),
        optional_member<&R::tonemap>("tonemap"),
        optional_member<&R::dof>("dof"),
        optional_member<&R::motion_blur>("motion_blur"),
        optional_member<&R::lens_effects>("lens_effects"),
        optional_member<&R::denoise>("denoise"),
        optional_member<&R::volumetrics>("volumetrics"),
        optional_member<&R::sky>("sky"),
        optional_member<&R::debug_mode>("debug_mode"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SetOitEnabled>> SetOitEnabled::members() {
    using R = SetOitEnabled;
    // Sending enabled alone is enough, since mode has a default; sending mode alone is refused for
    // lack of enabled.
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
    // With no required member, a request that names none of the three still decodes, leaving them
    // all unset.
    static constexpr std::array<MemberDecl<R>, 3> kMembers{{
        optional_member<&R::history_weight>("history_weight"),
        optional_member<&R::jitter_scale>("jitter_scale"),
        optional_member<&R::enable_jitter>("enable_jitter"),
    }};
    return kMembers;
}
}  // namespace qv::viewer::ipc::requests
