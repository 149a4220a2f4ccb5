#include "viewer/core/lighting_state.hpp"

#include <algorithm>
#include <cmath>

namespace qv::viewer {

foundation::math::Vec3 manual_sun_direction(float azimuth_deg, float elevation_deg) {
    const float a = azimuth_deg * 0.017453292f;
    const float e = elevation_deg * 0.017453292f;
    return foundation::math::normalize(foundation::math::Vec3{std::sin(a) * std::cos(e), std::sin(e), std::cos(a) * std::cos(e)});
}

foundation::math::Vec3 observed_direction(double azimuth_deg, double elevation_deg) {
    // The observation's angles pass through f32 first.
    const double az = static_cast<double>(static_cast<float>(azimuth_deg)) * 0.017453292519943295;
    const double el = static_cast<double>(static_cast<float>(elevation_deg)) * 0.017453292519943295;
    return {static_cast<float>(std::sin(az) * std::cos(el)), static_cast<float>(std::sin(el)),
            static_cast<float>(-std::cos(el) * std::cos(az))};
}

float moon_light_scale(double moon_elevation_deg, double moon_phase_angle_deg) {
    if (!(moon_elevation_deg > 0.0)) return 0.0f;
    const double p = std::min(std::abs(moon_phase_angle_deg), 180.0);
    const double z = (90.0 - std::min(90.0, moon_elevation_deg)) * 0.017453292519943295;
    const double phase = std::pow(10.0, -0.4 * (0.026 * p + 4e-9 * p * p * p * p));
    const double s = std::sin(z);
    const double airmass = 1.0 / std::sqrt(1.0 - 0.96 * s * s);
    const double extinction = std::pow(10.0, -0.0688 * airmass);
    return static_cast<float>(0.25 * extinction * phase / 0.21337326790338715);
}

LitParams lit_params_for(const LightingState& state, const foundation::math::Mat4& view) {
    LitParams p;
    const foundation::math::Vec4 d = view * foundation::math::Vec4{state.lit_sun_dir.x, state.lit_sun_dir.y, state.lit_sun_dir.z, 0.0f};
    const foundation::math::Vec3 l = foundation::math::normalize(foundation::math::Vec3{d.x, d.y, d.z});
    const float w = state.lit_sun_dir.y > 0.0f ? state.lit_sun_intensity * state.lit_light_scale : 0.0f;
    p.sun_dir_and_intensity = {l.x, l.y, l.z, w};
    p.ibl_use_brdf_pad = {state.lit_ibl_intensity, state.lit_use_ibl ? 1.0f : 0.0f,
                          static_cast<float>(state.lit_brdf), 0.0f};
    p.debug_extra = {std::clamp(state.lit_roughness, 0.0f, 1.0f), static_cast<float>(state.lit_debug_mode), 0.0f,
                     0.0f};
    return p;
}

LitViewRotation lit_view_rotation_for(const foundation::math::Mat4& view) {
    // The rotation's rows are the view-space axes in world space; its
    // inverse has them as columns.
    LitViewRotation r;
    r.col0 = {view.at(0, 0), view.at(0, 1), view.at(0, 2), 0.0f};
    r.col1 = {view.at(1, 0), view.at(1, 1), view.at(1, 2), 0.0f};
    r.col2 = {view.at(2, 0), view.at(2, 1), view.at(2, 2), 0.0f};
    return r;
}

TerrainSun terrain_sun_for(const LightingState& state) {
    const foundation::math::Vec3 d = foundation::math::normalize(state.lit_sun_dir);
    TerrainSun sun;
    sun.azimuth_deg = std::fmod(std::atan2(d.x, d.z) * 57.29578f, 360.0f);
    if (sun.azimuth_deg < 0.0f) sun.azimuth_deg += 360.0f;
    sun.elevation_deg = std::asin(std::clamp(d.y, -1.0f, 1.0f)) * 57.29578f;
    sun.intensity = sun.elevation_deg > 0.0f ? state.lit_sun_intensity * state.lit_light_scale : 0.0f;
    return sun;
}

std::uint32_t ibl_base_cube_size(const std::optional<std::uint32_t>& override_size) {
    return override_size ? std::max<std::uint32_t>(*override_size, 16) : 128;
}

}  // namespace qv::viewer
