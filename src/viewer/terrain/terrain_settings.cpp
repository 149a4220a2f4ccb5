/*
 * Applies one settings change to a copy of the current terrain values and hands the copy back only
 * when its display numbers are finite. Members that were not given keep their current value, and
 * the caller's values are never modified, so a refused change leaves nothing half applied. The
 * target step runs after the scale has been limited, because it needs both the old scale in the
 * current values and the new one in the copy.
 */
#include "viewer/terrain/terrain_settings.hpp"

#include <algorithm>
#include <cmath>

namespace qv::viewer::terrain {

namespace {

// Clamps that keep a NaN, so that the check below refuses it.
float clamp_keep_nan(float v, float lo, float hi) { return std::isnan(v) ? v : std::clamp(v, lo, hi); }

bool finite3(const std::array<float, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

std::optional<TerrainValues> apply_terrain_settings(const TerrainValues& current, const commands::cmd::SetTerrain& c) {
    TerrainValues next = current;
    if (c.phi) next.cam_phi_deg = *c.phi;
    // An infinity is replaced by the nearer limit here, so +inf gives 85 and only a NaN passes
    // through.
    if (c.theta) next.cam_theta_deg = clamp_keep_nan(*c.theta, 0.0f, 85.0f);
    if (c.radius) next.cam_radius = clamp_keep_nan(*c.radius, 100.0f, 50000.0f);
    if (c.fov) next.cam_fov_deg = clamp_keep_nan(*c.fov, 10.0f, 120.0f);
    if (c.sun_azimuth) next.sun_azimuth_deg = *c.sun_azimuth;
    if (c.sun_elevation) next.sun_elevation_deg = clamp_keep_nan(*c.sun_elevation, -90.0f, 90.0f);
    // A NaN intensity becomes 0 (the light's own rule); +inf stays and is refused.
    if (c.sun_intensity) next.sun_intensity = *c.sun_intensity > 0.0f ? *c.sun_intensity : 0.0f;
    if (c.ambient) next.ambient = clamp_keep_nan(*c.ambient, 0.0f, 1.0f);
    // A NaN scale becomes the smallest one.
    if (c.zscale) next.z_scale = *c.zscale >= 0.01f ? *c.zscale : 0.01f;
    if (c.shadow) next.shadow_intensity = clamp_keep_nan(*c.shadow, 0.0f, 1.0f);
    if (c.water_level) next.water_level = *c.water_level;
    if (c.background) next.background = *c.background;
    if (c.water_color) next.water_color = *c.water_color;
    if (c.target) {
        next.cam_target = *c.target;
    } else if (c.zscale) {
        // The default target follows the new vertical scale; a moved one stays.
        const double relief = static_cast<double>(current.max_h - current.min_h);
        // This is built from the current scale, not the new one, to tell where the target stood
        // before the change. With a relief of 100 and a scale going from 1 to 2, the old default
        // height is 50 and the new one is 100.
        const std::array<double, 3> default_target{current.origin[0] + 0.5 * current.span[0],
                                                   0.5 * current.z_scale * relief,
                                                   current.origin[1] + 0.5 * current.span[1]};
        bool at_default = true;
        // All three axes must lie within 0.01 world units; a NaN in the target fails the
        // comparison and counts as moved.
        for (int k = 0; k < 3; ++k)
            at_default = at_default && std::abs(current.cam_target[k] - default_target[k]) <= 0.01;
        if (at_default) next.cam_target[1] = 0.5 * next.z_scale * relief;
    }
    // The colours are tested only when this change gives them.
    const bool finite = std::isfinite(next.sun_azimuth_deg) && std::isfinite(next.sun_elevation_deg) &&
                        std::isfinite(next.sun_intensity) && std::isfinite(next.ambient) &&
                        std::isfinite(next.z_scale) && std::isfinite(next.shadow_intensity) &&
                        std::isfinite(next.water_level) && (!c.background || finite3(*c.background)) &&
                        (!c.water_color || finite3(*c.water_color));
    if (!finite) return std::nullopt;
    return next;
}

}  // namespace qv::viewer::terrain
