// Byte images of the sky kernels' uniform blocks (src/shaders/terrain/sky.wgsl
// and atmosphere_scattering.wgsl), filled from the frame's sky settings, sun
// and camera. The sky kernels work in the terrain's own Z-up frame, so the
// sun direction travels unchanged: a unit vector towards the sun.
#pragma once

#include <array>
#include <cstdint>

#include "render/atmosphere/config.hpp"
#include "render/camera/mat4.hpp"
#include "terrain/params/sky_settings.hpp"
#include "terrain/params/value_checks.hpp"

namespace qv::terrain::sky {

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
    render::camera::Mat4 inv_view_proj;
    std::array<float, 4> camera_pos{};  // eye, 0
};
static_assert(sizeof(SkyCameraBlock) == 80);

// AtmosphereScatteringUniforms, 96 bytes: the VODUZA kernel's block. The
// tables are made in a frame whose y axis is vertical, so the sun travels
// as (x, z, y) of the terrain's Z-up direction.
struct AtmosphereScatteringBlock {
    std::array<float, 4> planet_radii_path{};              // bottom radius, top radius, max aerial distance, ozone (DU)
    std::array<float, 4> mie_ground_scales{};              // Mie g, ground albedo, Rayleigh and Mie scale heights
    std::array<float, 4> sun_direction_intensity{};        // sun (x, z, y), sun intensity
    std::array<float, 4> camera_exposure_density_model{};  // camera altitude, exposure, aerial density, 3
    std::array<std::uint32_t, 4> lut_dimensions0{};        // transmittance mu, height; scattering mu view, mu sun
    std::array<std::uint32_t, 4> lut_dimensions1{};        // scattering height, nu; aerial distance, mu view
};
static_assert(sizeof(AtmosphereScatteringBlock) == 96);

// [0, 65504]; negative values and NaN give 0.
float clamp_to_half_range(float value) noexcept;
// Turbidity [1, 10] and ground albedo [0, 1] as the sky models take them.
float sky_turbidity(float turbidity) noexcept;
float sky_ground_albedo(float albedo) noexcept;
// asin(sun.z held to [0, 1]): a sun below the horizon gives 0.
float sun_elevation(const foundation::math::Vec3& sun_direction) noexcept;

// The model code the sky kernel reads (0 Preetham, 1 Hosek-Wilkie,
// 2 approximate, 3 VODUZA).
std::uint32_t sky_model_code(terrain::params::SkyModelNative model) noexcept;

// The Hosek-Wilkie coefficients are computed for every model (only the
// Hosek-Wilkie model reads them). The sun direction is written as given.
SkyParamsBlock sky_params(const terrain::params::SkySettingsNative& sky, const foundation::math::Vec3& sun_direction,
                          std::uint32_t width, std::uint32_t height);

// The inverse of projection x view by the general 4 x 4 inverse, and the eye.
SkyCameraBlock sky_camera(const render::camera::Mat4& view, const render::camera::Mat4& projection, const foundation::math::Vec3& eye);

// The table set's planet, optics and axis sizes (the ninth axis, the aerial
// height, is not part of the block), the sun with its intensity, the
// exposure and aerial density; the camera altitude is the eye's height held
// to at least 0.
AtmosphereScatteringBlock atmosphere_scattering_params(const terrain::params::SkySettingsNative& sky,
                                                       const render::atmosphere::AtmosphereConfig& config,
                                                       const foundation::math::Vec3& sun_direction,
                                                       const foundation::math::Vec3& eye);

}  // namespace qv::terrain::sky
