#include "viewer/ipc_records/terrain_surface_records.hpp"

namespace qv::viewer::ipc {

#define QV_WIRE_TABLES
#include "viewer/ipc_records/terrain_surface_records.inc"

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
