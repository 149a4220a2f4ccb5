// The viewer sky's settings and the 176-byte parameter block of its compute
// pass: the settings the environment gives a new viewer, the fade of the sun
// into the night and the per-frame packing with the Hosek-Wilkie
// coefficients for the current solar elevation. No GPU code.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/math/vector.hpp"

namespace qv::viewer {

struct SkySettings {
    bool enabled = true;
    std::uint32_t model = 1;  // 0 Preetham, 1 Hosek-Wilkie, 2 approximate Hosek
    float turbidity = 2.5f;
    float ground_albedo = 0.2f;
    float exposure = 1.0f;
    float intensity = 20.0f;
};

// The WGSL `SkyParams` block of the viewer's sky shader.
struct SkyParams {
    std::array<float, 4> sun_direction_turbidity{};
    std::array<float, 4> ground_albedo_sun_size_sun_intensity_exposure{};
    std::array<std::uint32_t, 4> model_pad{};
    std::array<std::array<float, 4>, 3> hosek_coeffs_a_d{};
    std::array<std::array<float, 4>, 3> hosek_coeffs_e_h{};
    std::array<float, 4> hosek_coeff_i{};
    std::array<float, 4> hosek_radiance{};
};
static_assert(sizeof(SkyParams) == 176);

// The solar elevation the block's coefficients are fitted for when the
// block is not made from a live sun (the sun direction (0.3, 0.8, ±0.5)).
inline constexpr float kDefaultSkyElevation = 0.9272953f;

// A block from its parts; the coefficients are fitted for `turbidity`,
// `ground_albedo` and `elevation` (radians) as given.
SkyParams make_sky_params(const foundation::math::Vec3& sun_direction, float turbidity, float ground_albedo,
                          float sun_intensity, float exposure, std::uint32_t model, float elevation);

// The settings a new viewer reads from QUARVEX_SKY_MODEL, _TURBIDITY,
// _GROUND, _EXPOSURE and _INTENSITY; bad values fall back silently.
SkySettings read_sky_env_settings();
// Those settings as the block construction writes (sun (0.3, 0.8, 0.5)).
SkyParams read_sky_env_params();

// 0 with the sun 18 degrees or more below the horizon, 1 from 4 degrees
// below upwards, smoothstep between.
float sky_night_factor(const foundation::math::Vec3& sun_direction);

// The block of one frame: the settings (clamped) under the sun
// `sun_direction` (any length), the sun's intensity faded into the night.
SkyParams frame_sky_params(const SkySettings& settings, const foundation::math::Vec3& sun_direction);

}  // namespace qv::viewer
