#include "viewer/ipc_records/terrain_surface_records.hpp"

namespace qv::viewer::ipc {

std::span<const MemberDecl<IpcHeightAoConfig>> IpcHeightAoConfig::members() {
    using R = IpcHeightAoConfig;
    static constexpr std::array<MemberDecl<R>, 6> kMembers{{
        optional_member<&R::enabled>("enabled"),
        optional_member<&R::directions>("directions"),
        optional_member<&R::steps>("steps"),
        optional_member<&R::max_distance>("max_distance"),
        optional_member<&R::strength>("strength"),
        optional_member<&R::resolution_scale>("resolution_scale"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcSunVisConfig>> IpcSunVisConfig::members() {
    using R = IpcSunVisConfig;
    static constexpr std::array<MemberDecl<R>, 8> kMembers{{
        optional_member<&R::enabled>("enabled"),
        optional_member<&R::mode>("mode"),
        optional_member<&R::samples>("samples"),
        optional_member<&R::steps>("steps"),
        optional_member<&R::max_distance>("max_distance"),
        optional_member<&R::softness>("softness"),
        optional_member<&R::bias>("bias"),
        optional_member<&R::resolution_scale>("resolution_scale"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcMaterialLayerConfig>> IpcMaterialLayerConfig::members() {
    using R = IpcMaterialLayerConfig;
    static constexpr std::array<MemberDecl<R>, 8> kMembers{{
        optional_member<&R::snow_enabled>("snow_enabled"),
        optional_member<&R::snow_altitude_min>("snow_altitude_min"),
        optional_member<&R::snow_altitude_blend>("snow_altitude_blend"),
        optional_member<&R::snow_slope_max>("snow_slope_max"),
        optional_member<&R::rock_enabled>("rock_enabled"),
        optional_member<&R::rock_slope_min>("rock_slope_min"),
        optional_member<&R::wetness_enabled>("wetness_enabled"),
        optional_member<&R::wetness_strength>("wetness_strength"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcVectorOverlayConfig>> IpcVectorOverlayConfig::members() {
    using R = IpcVectorOverlayConfig;
    static constexpr std::array<MemberDecl<R>, 5> kMembers{{
        optional_member<&R::depth_test>("depth_test"),
        optional_member<&R::depth_bias>("depth_bias"),
        optional_member<&R::halo_enabled>("halo_enabled"),
        optional_member<&R::halo_width>("halo_width"),
        optional_member<&R::halo_color>("halo_color"),
    }};
    return kMembers;
}

ViewerHeightAoConfig to_viewer(const IpcHeightAoConfig& wire) {
    ViewerHeightAoConfig out;
    take(out.enabled, wire.enabled);
    take(out.directions, wire.directions);
    take(out.steps, wire.steps);
    take(out.max_distance, wire.max_distance);
    take(out.strength, wire.strength);
    take(out.resolution_scale, wire.resolution_scale);
    return out;
}

ViewerSunVisConfig to_viewer(const IpcSunVisConfig& wire) {
    ViewerSunVisConfig out;
    take(out.enabled, wire.enabled);
    take(out.mode, wire.mode);
    take(out.samples, wire.samples);
    take(out.steps, wire.steps);
    take(out.max_distance, wire.max_distance);
    take(out.softness, wire.softness);
    take(out.bias, wire.bias);
    take(out.resolution_scale, wire.resolution_scale);
    return out;
}

ViewerMaterialLayerConfig to_viewer(const IpcMaterialLayerConfig& wire) {
    ViewerMaterialLayerConfig out;
    take(out.snow_enabled, wire.snow_enabled);
    take(out.snow_altitude_min, wire.snow_altitude_min);
    take(out.snow_altitude_blend, wire.snow_altitude_blend);
    take(out.snow_slope_max, wire.snow_slope_max);
    take(out.rock_enabled, wire.rock_enabled);
    take(out.rock_slope_min, wire.rock_slope_min);
    take(out.wetness_enabled, wire.wetness_enabled);
    take(out.wetness_strength, wire.wetness_strength);
    return out;
}

ViewerVectorOverlayConfig to_viewer(const IpcVectorOverlayConfig& wire) {
    ViewerVectorOverlayConfig out;
    take(out.depth_test, wire.depth_test);
    take(out.depth_bias, wire.depth_bias);
    take(out.halo_enabled, wire.halo_enabled);
    take(out.halo_width, wire.halo_width);
    take(out.halo_color, wire.halo_color);
    return out;
}

}  // namespace qv::viewer::ipc
