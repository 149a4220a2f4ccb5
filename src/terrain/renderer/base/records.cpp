#include "terrain/renderer/base/records.hpp"

#include <algorithm>
#include <cmath>

namespace qv::terrain::renderer {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kHalfMax = 65504.0f;

template <std::size_t N>
void put4(std::array<float, N>& record, std::size_t row, float x, float y, float z, float w) {
    record[row * 4 + 0] = x;
    record[row * 4 + 1] = y;
    record[row * 4 + 2] = z;
    record[row * 4 + 3] = w;
}

float on(bool value) { return value ? 1.0f : 0.0f; }

// Clamps that keep NaN out of the block: NaN takes the lower bound.
float at_least(float value, float lo) { return std::isnan(value) ? lo : std::max(value, lo); }
float within(float value, float lo, float hi) { return std::isnan(value) ? lo : std::clamp(value, lo, hi); }

}  // namespace

std::optional<VoduzaPlanetTable> voduza_planet_table(const terrain::params::SkySettingsNative& sky) {
    if (!sky.lut_handle) return std::nullopt;
    const render::atmosphere::AtmosphereConfig& config = sky.lut_handle->luts().config;
    return VoduzaPlanetTable{config.bottom_radius_m, config.top_radius_m,
                             static_cast<float>(config.lut_dimensions.scattering_height),
                             static_cast<float>(config.lut_dimensions.scattering_nu)};
}

FogRecord default_fog_record() {
    FogRecord r{};
    put4(r, 0, 0.0f, 0.0f, 0.0f, 0.0f);
    put4(r, 1, 1.0f, 1.0f, 1.0f, 0.0f);
    put4(r, 4, 0.0f, 0.0f, 1.0f, 0.0f);
    put4(r, 5, 6360000.0f, 6460000.0f, 2.0f, 2.0f);
    return r;
}

FogRecord fog_record(const terrain::params::FogSettingsNative& fog, const terrain::params::SkySettingsNative& sky,
                     const foundation::math::Vec3& sun_direction, float lower_height_bound, float height_scale,
                     float camera_height, const std::optional<VoduzaPlanetTable>& planet) {
    using terrain::params::SkyModelNative;
    FogRecord r{};
    const bool voduza = sky.model == SkyModelNative::Voduza;
    const float base = fog.base_height > 0.0f ? fog.base_height : lower_height_bound * height_scale;
    put4(r, 0, fog.density, fog.height_falloff, base, camera_height);
    put4(r, 1, fog.inscatter[0], fog.inscatter[1], fog.inscatter[2], on(voduza));
    const bool aerial = sky.enabled && sky.aerial_perspective;
    put4(r, 2, on(sky.enabled), aerial ? at_least(sky.aerial_density, 0.0f) : 0.0f, on(aerial),
         within(sky.sun_intensity, 0.0f, kHalfMax));
    if (voduza) {
        put4(r, 3, sky.ozone_du, sky.mie_g, sky.turbidity, within(sky.sky_exposure, 0.0f, kHalfMax));
    } else {
        put4(r, 3, at_least(sky.sun_size, 0.0f), at_least(sun_direction[2], 0.0f), within(sky.turbidity, 1.0f, 10.0f),
             at_least(sky.sky_exposure, 0.0f));
    }
    put4(r, 4, sun_direction[0], sun_direction[1], sun_direction[2], 0.0f);
    if (planet) {
        put4(r, 5, planet->bottom_radius, planet->top_radius, planet->scattering_height_count, planet->nu_count);
    }
    return r;
}

MaterialLayerRecord default_material_layer_record() {
    return material_layer_record(terrain::params::MaterialLayerSettingsNative{});
}

MaterialLayerRecord material_layer_record(const terrain::params::MaterialLayerSettingsNative& m) {
    MaterialLayerRecord r{};
    const float rad = kDegreesToRadians;
    put4(r, 0, m.snow_altitude_min, m.snow_altitude_blend, m.snow_slope_max * rad, m.snow_slope_blend * rad);
    put4(r, 1, m.snow_aspect_influence, m.snow_roughness, on(m.snow_enabled), m.snow_subsurface_strength);
    put4(r, 2, m.snow_color[0], m.snow_color[1], m.snow_color[2], 0.0f);
    put4(r, 3, m.snow_subsurface_tint[0], m.snow_subsurface_tint[1], m.snow_subsurface_tint[2], 0.0f);
    put4(r, 4, m.rock_slope_min * rad, m.rock_slope_blend * rad, m.rock_roughness, on(m.rock_enabled));
    put4(r, 5, m.rock_color[0], m.rock_color[1], m.rock_color[2], m.rock_subsurface_strength);
    put4(r, 6, m.rock_subsurface_tint[0], m.rock_subsurface_tint[1], m.rock_subsurface_tint[2], 0.0f);
    put4(r, 7, m.wetness_strength, m.wetness_slope_influence, on(m.wetness_enabled), m.wetness_subsurface_strength);
    put4(r, 8, m.wetness_subsurface_tint[0], m.wetness_subsurface_tint[1], m.wetness_subsurface_tint[2], 0.0f);
    const std::uint32_t octaves = m.octaves == 0 ? 1 : std::min<std::uint32_t>(m.octaves, 8);
    const bool varied = m.snow_macro_amplitude > 0.0f || m.snow_detail_amplitude > 0.0f ||
                        m.rock_macro_amplitude > 0.0f || m.rock_detail_amplitude > 0.0f ||
                        m.wetness_macro_amplitude > 0.0f || m.wetness_detail_amplitude > 0.0f;
    put4(r, 9, m.macro_scale, m.detail_scale, static_cast<float>(octaves), on(varied));
    put4(r, 10, m.snow_macro_amplitude, m.snow_detail_amplitude, 0.0f, 0.0f);
    put4(r, 11, m.rock_macro_amplitude, m.rock_detail_amplitude, 0.0f, 0.0f);
    put4(r, 12, m.wetness_macro_amplitude, m.wetness_detail_amplitude, 0.0f, 0.0f);
    put4(r, 13, on(m.normal_path.has_value()), on(m.roughness_path.has_value()), on(m.mask_path.has_value()),
         on(m.albedo_path.has_value()));
    return r;
}

WaterReflectionRecord default_water_reflection_record() {
    WaterReflectionRecord r{};
    put4(r, 0, 1.0f, 0.0f, 0.0f, 0.0f);
    put4(r, 1, 0.0f, 1.0f, 0.0f, 0.0f);
    put4(r, 2, 0.0f, 0.0f, 1.0f, 0.0f);
    put4(r, 3, 0.0f, 0.0f, 0.0f, 1.0f);
    put4(r, 4, 0.0f, 1.0f, 0.0f, 0.0f);
    put4(r, 5, 0.8f, 5.0f, 0.02f, 0.3f);
    put4(r, 6, 0.0f, 0.0f, 0.0f, 1.0f);
    put4(r, 7, 0.0f, 0.0f, 0.5f, 0.0f);
    return r;
}

std::array<float, 12> disabled_probe_grid() {
    std::array<float, 12> r{};
    put4(r, 0, 0.0f, 0.0f, 0.0f, 0.0f);
    put4(r, 1, 1.0f, 1.0f, 1.0f, 1.0f);
    put4(r, 2, 1.0f, 1.0f, 0.0f, 0.0f);
    return r;
}

std::array<float, 20> disabled_reflection_probe_grid() {
    std::array<float, 20> r{};
    const auto grid = disabled_probe_grid();
    std::copy(grid.begin(), grid.end(), r.begin());
    put4(r, 3, 0.0f, 0.0f, 0.0f, 1.0f);
    put4(r, 4, 0.0f, 0.0f, 0.0f, 1.0f);
    return r;
}

render::shadows::CsmUniforms noop_shadow_uniforms() {
    render::shadows::CsmUniforms u;
    u = render::shadows::CsmUniforms{};
    constexpr foundation::math::Mat4 kIdentity = foundation::math::Mat4::identity();
    u.light_direction = {0.0f, -1.0f, 0.0f, 0.0f};
    u.light_view = kIdentity;
    for (auto& cascade : u.cascades) {
        cascade.light_projection = kIdentity;
        cascade.light_view_proj = kIdentity;
        cascade.near_distance = 0.0f;
        cascade.far_distance = 100000.0f;
        cascade.texel_size = 1.0f;
        cascade._padding = 0.0f;
    }
    u.cascade_count = 0;
    u.pcf_kernel_size = 1;
    u.depth_bias = 0.0f;
    u.slope_bias = 0.0f;
    u.shadow_map_size = 1.0f;
    u.debug_mode = 0;
    u.evsm_positive_exp = 40.0f;
    u.evsm_negative_exp = 5.0f;
    u.peter_panning_offset = 0.0f;
    u.enable_unclipped_depth = 0;
    u.depth_clip_factor = 1.0f;
    u.technique = 1;
    u.technique_flags = 0;
    u.technique_params = {};
    u.technique_reserved = {};
    u.cascade_blend_range = 0.0f;
    return u;
}

}  // namespace qv::terrain::renderer
