// The viewer's lighting: the light that shades the G-buffer (the sun set
// by hand or from the published sky observation, where the Moon takes over
// at night), the environment, the BRDF model, roughness and debug mode,
// and the pure computations that turn it into the lit pass's uniform, the
// terrain's sun angles and the Moon's brightness.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"
#include "render/screen_space/effects_manager.hpp"

namespace qv::viewer {

// The lit pass's uniform: three vec4 of f32.
struct LitParams {
    std::array<float, 4> sun_dir_and_intensity{0.3f, 0.6f, -1.0f, 1.0f};
    std::array<float, 4> ibl_use_brdf_pad{0.6f, 1.0f, 4.0f, 0.0f};
    std::array<float, 4> debug_extra{0.5f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(LitParams) == 48);

// The camera's view-to-world rotation, one column per vec4 (xyz used), so
// the lit pass can look the world-space environment up along the
// world-space normal.
struct LitViewRotation {
    std::array<float, 4> col0{1.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 4> col1{0.0f, 1.0f, 0.0f, 0.0f};
    std::array<float, 4> col2{0.0f, 0.0f, 1.0f, 0.0f};
};
static_assert(sizeof(LitViewRotation) == 48);

struct LightingState {
    // World-space direction toward the light that shades the G-buffer
    // (world Y is up); not necessarily normalised.
    foundation::math::Vec3 lit_sun_dir{0.3f, 0.6f, -1.0f};
    // World-space direction toward the true sun, for the sky.
    foundation::math::Vec3 sky_sun_dir{0.3f, 0.6f, -1.0f};
    float lit_sun_intensity = 1.0f;
    float lit_light_scale = 1.0f;
    float lit_ibl_intensity = 0.6f;
    std::uint32_t lit_brdf = 4;  // 0 Lambert, 1 Phong, anything else GGX
    float lit_roughness = 0.5f;
    std::uint32_t lit_debug_mode = 0;  // 0 off, 1 roughness, 2 distribution term
    bool lit_use_ibl = true;
    float ibl_rotation_deg = 0.0f;
    bool sun_from_observation = false;
    std::uint32_t night_instance_count = 0;
    std::uint64_t night_revision = 0;
    std::uint64_t sun_revision = 0;
    std::uint64_t terrain_sun_revision = 0;
    std::optional<std::string> ibl_path;
    std::optional<std::string> ibl_cache_dir;
    std::optional<std::uint32_t> ibl_base_resolution;
    render::screen_space::SsrParams ssr_params;
};

// normalize(sin a cos e, sin e, cos a cos e) of azimuth a and elevation e
// in degrees: azimuth 0 along +Z, 90 along +X.
foundation::math::Vec3 manual_sun_direction(float azimuth_deg, float elevation_deg);

// The direction the observation's (azimuth, elevation) in degrees points
// to: (sin az cos el, sin el, -cos el cos az), azimuth 0 along -Z.
foundation::math::Vec3 observed_direction(double azimuth_deg, double elevation_deg);

// The Moon's brightness relative to a full Moon at the zenith; 0 at or
// below the horizon.
float moon_light_scale(double moon_elevation_deg, double moon_phase_angle_deg);

// The uniform for a view matrix: the light turned into view space, no light
// from below the horizon, the IBL, BRDF, roughness and debug words.
LitParams lit_params_for(const LightingState& state, const foundation::math::Mat4& view);

// The inverse (transpose) of the view matrix's rotation.
LitViewRotation lit_view_rotation_for(const foundation::math::Mat4& view);

// (azimuth in [0, 360), elevation) in degrees of the lit sun, and the
// intensity a terrain gets from it (0 when not above the horizon).
struct TerrainSun {
    float azimuth_deg = 0.0f;
    float elevation_deg = 0.0f;
    float intensity = 0.0f;
};
TerrainSun terrain_sun_for(const LightingState& state);

// The base cube size an environment load uses: max(override, 16), else 128.
std::uint32_t ibl_base_cube_size(const std::optional<std::uint32_t>& override_size);

}  // namespace qv::viewer
