#include "terrain/sky/sky_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/shadows/matrix.hpp"
#include "terrain/sky/hosek_sky.hpp"

namespace qv::terrain::sky {

float clamp_to_half_range(float value) noexcept {
    if (!(value > 0.0f)) return 0.0f;
    return std::min(value, kHalfMax);
}

float sky_turbidity(float turbidity) noexcept {
    if (!(turbidity >= 1.0f)) return 1.0f;
    return std::min(turbidity, 10.0f);
}

float sky_ground_albedo(float albedo) noexcept {
    if (!(albedo >= 0.0f)) return 0.0f;
    return std::min(albedo, 1.0f);
}

float sun_elevation(const foundation::math::Vec3& sun_direction) noexcept {
    const float z = sun_direction[2] >= 0.0f ? std::min(sun_direction[2], 1.0f) : 0.0f;
    return std::clamp(std::asin(z), 0.0f, 1.5707964f);
}

std::uint32_t sky_model_code(terrain::params::SkyModelNative model) noexcept {
    return static_cast<std::uint32_t>(model);
}

SkyParamsBlock sky_params(const terrain::params::SkySettingsNative& sky, const foundation::math::Vec3& sun_direction,
                          std::uint32_t width, std::uint32_t height) {
    const float turbidity = sky_turbidity(sky.turbidity);
    const float albedo = sky_ground_albedo(sky.ground_albedo);
    SkyParamsBlock block;
    block.sun_direction = {sun_direction[0], sun_direction[1], sun_direction[2], clamp_to_half_range(sky.sun_intensity)};
    block.model = {static_cast<float>(sky_model_code(sky.model)), turbidity, albedo,
                   clamp_to_half_range(sky.sky_exposure)};
    const float sun_size = sky.sun_size >= 0.01f ? sky.sun_size : 0.01f;
    block.size = {static_cast<float>(width), static_cast<float>(height), kSunAngularRadius * sun_size, 0.0f};
    const HosekSkyState hosek = hosek_rgb_sky(turbidity, albedo, sun_elevation(sun_direction));
    for (std::size_t c = 0; c < 3; ++c) {
        block.hosek_a_to_d[c] = {hosek.config(c, 0), hosek.config(c, 1), hosek.config(c, 2), hosek.config(c, 3)};
        block.hosek_e_to_h[c] = {hosek.config(c, 4), hosek.config(c, 5), hosek.config(c, 6), hosek.config(c, 7)};
        block.hosek_i_radiance[c] = {hosek.config(c, 8), hosek.radiances[c], 0.0f, 0.0f};
    }
    return block;
}

SkyCameraBlock sky_camera(const render::camera::Mat4& view, const render::camera::Mat4& projection, const foundation::math::Vec3& eye) {
    const render::camera::Mat4 view_proj = projection * view;
    render::shadows::Mat4 m;
    m.m = view_proj.m;
    SkyCameraBlock block;
    block.inv_view_proj.m = render::shadows::inverse(m).m;
    block.camera_pos = {eye[0], eye[1], eye[2], 0.0f};
    return block;
}

AtmosphereScatteringBlock atmosphere_scattering_params(const terrain::params::SkySettingsNative& sky,
                                                       const render::atmosphere::AtmosphereConfig& config,
                                                       const foundation::math::Vec3& sun_direction,
                                                       const foundation::math::Vec3& eye) {
    const render::atmosphere::LutDimensions& d = config.lut_dimensions;
    AtmosphereScatteringBlock block;
    block.planet_radii_path = {config.bottom_radius_m, config.top_radius_m, config.max_aerial_distance_m,
                               config.ozone_du};
    block.mie_ground_scales = {config.mie_g, config.ground_albedo, config.rayleigh_scale_height_m,
                               config.mie_scale_height_m};
    block.sun_direction_intensity = {sun_direction[0], sun_direction[2], sun_direction[1],
                                     clamp_to_half_range(sky.sun_intensity)};
    const float altitude = eye[2] > 0.0f ? eye[2] : 0.0f;
    block.camera_exposure_density_model = {altitude, clamp_to_half_range(sky.sky_exposure), sky.aerial_density,
                                           static_cast<float>(sky_model_code(terrain::params::SkyModelNative::Voduza))};
    block.lut_dimensions0 = {d.transmittance_mu, d.transmittance_height, d.scattering_mu_view, d.scattering_mu_sun};
    block.lut_dimensions1 = {d.scattering_height, d.scattering_nu, d.aerial_distance, d.aerial_mu_view};
    return block;
}

}  // namespace qv::terrain::sky
