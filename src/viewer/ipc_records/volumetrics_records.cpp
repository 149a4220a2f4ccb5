#include "viewer/ipc_records/volumetrics_records.hpp"

namespace qv::viewer::ipc {

#define QV_WIRE_TABLES
#include "viewer/ipc_records/volumetrics_records.inc"

ViewerDensityVolumeConfig to_viewer(const IpcDensityVolumeConfig& wire) {
    ViewerDensityVolumeConfig out;
    take(out.preset, wire.preset);
    take(out.center, wire.center);
    take(out.size, wire.size);
    take(out.resolution, wire.resolution);
    take(out.density_scale, wire.density_scale);
    take(out.edge_softness, wire.edge_softness);
    take(out.noise_strength, wire.noise_strength);
    take(out.floor_offset, wire.floor_offset);
    take(out.ceiling, wire.ceiling);
    take(out.plume_spread, wire.plume_spread);
    take(out.wind, wire.wind);
    take(out.seed, wire.seed);
    return out;
}

ViewerVolumetricsConfig to_viewer(const IpcVolumetricsConfig& wire) {
    ViewerVolumetricsConfig out;
    take(out.enabled, wire.enabled);
    take(out.mode, wire.mode);
    take(out.density, wire.density);
    take(out.height_falloff, wire.height_falloff);
    take(out.scattering, wire.scattering);
    take(out.absorption, wire.absorption);
    take(out.light_shafts, wire.light_shafts);
    take(out.shaft_intensity, wire.shaft_intensity);
    take(out.steps, wire.steps);
    take(out.half_res, wire.half_res);
    out.density_volumes.reserve(wire.density_volumes.size());
    for (const IpcDensityVolumeConfig& volume : wire.density_volumes) out.density_volumes.push_back(to_viewer(volume));
    return out;
}

}  // namespace qv::viewer::ipc
