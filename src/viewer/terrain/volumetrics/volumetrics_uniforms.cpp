/*
 * Flattens one run's camera, terrain and fog settings into the block of four-float rows that the
 * shader reads. Three-component vectors are padded to a full row, and switches, counts and the
 * mode travel as floats because the block holds nothing else. Density volumes fill the per-volume
 * arrays from index 0, and the rows after the last one keep the zeros the struct starts with.
 */
#include "viewer/terrain/volumetrics/volumetrics_uniforms.hpp"

#include <algorithm>

namespace qv::viewer::terrain::volumetrics {

namespace {

std::array<float, 4> row(const std::array<float, 3>& v) { return {v[0], v[1], v[2], 0.0f}; }

}  // namespace

float volumetrics_mode_value(const commands::ViewerVolumetricsConfig& settings) noexcept {
    return settings.mode == "uniform" ? 0.0f : 1.0f;
}

// The near distance is fixed at 1; only the far distance comes from the view.
VolumetricsUniforms pack_volumetrics_uniforms(const VolumetricsView& view, const commands::ViewerVolumetricsConfig& settings,
                                              std::span<const DensityVolumeGpuParams> volumes) {
    VolumetricsUniforms u;
    u.inv_view_proj = view.inv_view_proj;
    u.camera_pos = row(view.camera_position);
    u.near_far = {1.0f, view.far_distance, settings.density, settings.height_falloff};
    u.scatter_absorb = {settings.scattering, settings.absorption, 0.0f, 0.0f};
    u.sun_direction = {view.sun_direction[0], view.sun_direction[1], view.sun_direction[2], view.sun_intensity};
    u.shaft_params = {settings.shaft_intensity, settings.light_shafts ? 1.0f : 0.0f,
                      static_cast<float>(settings.steps), volumetrics_mode_value(settings)};
    u.screen_dims = {static_cast<float>(view.output_width), static_cast<float>(view.output_height), 0.0f, 0.0f};
    u.terrain_params = view.terrain_params;
    u.render_origin_span = view.render_origin_span;
    // The arrays hold four rows each, so further volumes are dropped here and the loop cannot
    // write past them: six volumes give a count of 4 and a flag of 1, none give 0 and 0.
    const std::size_t count = std::min(volumes.size(), kMaxDensityVolumes);
    u.density_volume_count = {static_cast<float>(count), count > 0 ? 1.0f : 0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < count; ++i) {
        u.density_volume_min[i] = row(volumes[i].min);
        u.density_volume_inv_size[i] = row(volumes[i].inv_size);
        u.density_volume_atlas_offset[i] = row(volumes[i].atlas_offset);
        u.density_volume_atlas_scale[i] = row(volumes[i].atlas_scale);
    }
    return u;
}

}  // namespace qv::viewer::terrain::volumetrics
