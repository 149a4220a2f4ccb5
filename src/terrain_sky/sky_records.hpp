// Byte images of the sky kernels' uniform blocks (src/shaders/terrain/sky.wgsl
// and atmosphere_scattering.wgsl), filled from the frame's sky settings, sun
// and camera. The sky kernels work in the terrain's own Z-up frame, so the
// sun direction travels unchanged: a unit vector towards the sun.
#pragma once

#include <array>
#include <cstdint>

#include "atmosphere/config.hpp"
#include "camera/mat4.hpp"
#include "terrain_params/sky_settings.hpp"
#include "terrain_params/value_checks.hpp"

namespace qv::terrain_sky {

// The largest finite half float: the sky's intensities and exposure never
// exceed it, so the rgba16float output cannot overflow on them.
inline constexpr float kHalfMax = 65504.0f;
// The sun disk's angular radius (radians) at sun_size 1.
inline constexpr float kSunAngularRadius = 0.0093f;

// SkyParams, 192 bytes.
struct SkyParamsBlock {
    std::array<float, 4> sun_direction{};  // towards the sun (x, y, z up), sun intensity
    std::array<float, 4> model{};          // model code, turbidity, ground albedo, exposure
    std::array<float, 4> size{};           // width, height, sun angular radius, 0
    std::array<std::array<float, 4>, 3> hosek_a_to_d{};      // per channel A, B, C, D
    std::array<std::array<float, 4>, 3> hosek_e_to_h{};      // per channel E, F, G, H
    std::array<std::array<float, 4>, 3> hosek_i_radiance{};  // per channel I, radiance, 0, 0
};
static_assert(sizeof(SkyParamsBlock) == 192);

// SkyCamera, 80 bytes.
struct SkyCameraBlock {
    camera::Mat4 inv_view_proj;
    std::array<float, 4> camera_pos{};  // eye, 0
};
static_assert(sizeof(SkyCameraBlock) == 80);

// VoduzaParams, 48 bytes.
struct VoduzaParamsBlock {
    std::array<float, 4> planet{};    // bottom radius, top radius, scattering height count, nu count
    std::array<float, 4> lut_size{};  // mu view count, mu sun count, transmittance width, height
    std::array<float, 4> camera{};    // camera altitude, exposure, sun intensity, Mie g
};
static_assert(sizeof(VoduzaParamsBlock) == 48);

// [0, 65504]; negative values and NaN give 0.
float clamp_to_half_range(float value) noexcept;
// Turbidity [1, 10] and ground albedo [0, 1] as the sky models take them.
float sky_turbidity(float turbidity) noexcept;
float sky_ground_albedo(float albedo) noexcept;
// asin(sun.z held to [0, 1]): a sun below the horizon gives 0.
float sun_elevation(const terrain_params::Vec3f& sun_direction) noexcept;

// The model code the sky kernel reads (0 Preetham, 1 Hosek-Wilkie,
// 2 approximate, 3 VODUZA).
std::uint32_t sky_model_code(terrain_params::SkyModelNative model) noexcept;

// The Hosek-Wilkie coefficients are computed for every model (only the
// Hosek-Wilkie model reads them). The sun direction is written as given.
SkyParamsBlock sky_params(const terrain_params::SkySettingsNative& sky, const terrain_params::Vec3f& sun_direction,
                          std::uint32_t width, std::uint32_t height);

// The inverse of projection x view by the general 4 x 4 inverse, and the eye.
SkyCameraBlock sky_camera(const camera::Mat4& view, const camera::Mat4& projection, const terrain_params::Vec3f& eye);

// The table set's planet, axis sizes and Mie g; the camera altitude is the
// eye's height held to at least 0.
VoduzaParamsBlock voduza_params(const terrain_params::SkySettingsNative& sky, const atmosphere::AtmosphereConfig& config,
                                const terrain_params::Vec3f& eye);

}  // namespace qv::terrain_sky
