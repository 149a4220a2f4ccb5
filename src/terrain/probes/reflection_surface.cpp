#include "terrain/probes/reflection_surface.hpp"

#include <algorithm>
#include <cmath>

#include "terrain/probes/probe_math.hpp"

namespace qv::terrain::probes {

namespace {

float rad(float degrees) { return degrees * probe_math::kDegToRad; }

foundation::math::Vec3 blend_towards(const foundation::math::Vec3& from, const foundation::math::Vec3& to, float w) {
    return {from[0] + w * (to[0] - from[0]), from[1] + w * (to[1] - from[1]), from[2] + w * (to[2] - from[2])};
}

int hex_colour_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<foundation::math::Vec3> parse_hex_colour(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    foundation::math::Vec3 colour{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = hex_colour_digit(text[2 * i]), lo = hex_colour_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        colour[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return colour;
}

std::optional<BakeColormap> bake_colormap(std::span<const std::pair<float, std::string>> stops, float domain_min,
                                          float domain_max, float offset, ColormapBlend blend) {
    BakeColormap map{.domain_min = domain_min, .domain_max = domain_max, .offset = offset, .blend = blend};
    for (const auto& [position, text] : stops) {
        const std::optional<foundation::math::Vec3> colour = parse_hex_colour(text);
        if (!colour) return std::nullopt;
        map.stops.push_back({position, *colour});
    }
    return map;
}

std::optional<foundation::math::Vec3> colormap_colour(const BakeColormap& map, float value) {
    const std::vector<ColormapStop>& s = map.stops;
    if (s.empty()) return std::nullopt;
    // A NaN value or domain minimum has no place between the stops.
    if (std::isnan(value) || std::isnan(map.domain_min)) return std::nullopt;
    const float lowest_top = map.domain_min + 1e-6f;
    const float hi = map.domain_max > lowest_top ? map.domain_max : lowest_top;
    const float v = std::clamp(value, map.domain_min, hi);
    if (v <= s.front().position) return s.front().color;
    if (v >= s.back().position) return s.back().color;
    for (std::size_t k = 0; k + 1 < s.size(); ++k) {
        if (s[k].position <= v && v <= s[k + 1].position) {
            const float width = s[k + 1].position - s[k].position;
            const float t = width == 0.0f ? 0.0f : (v - s[k].position) / width;
            return blend_towards(s[k].color, s[k + 1].color, t);
        }
    }
    return s.back().color;
}

std::uint32_t albedo_mode_index(std::string_view albedo_mode) noexcept {
    if (albedo_mode == "material") return 0;
    if (albedo_mode == "colormap") return 1;
    return 2;
}

SurfaceShading surface_shading(std::span<const foundation::math::Vec3> material_albedos,
                               const terrain::params::MaterialLayerSettingsNative& layers,
                               std::string_view albedo_mode, float colormap_strength,
                               std::optional<BakeColormap> colormap, const terrain::params::LightSettingsNative& light) {
    SurfaceShading shading;
    const std::array<foundation::math::Vec3, 4> fallbacks{layers.rock_color, foundation::math::Vec3{0.18f, 0.38f, 0.10f}, foundation::math::Vec3{0.35f, 0.25f, 0.15f},
                                         layers.snow_color};
    for (std::size_t i = 0; i < 4; ++i)
        shading.layer_colours[i] = i < material_albedos.size() ? material_albedos[i] : fallbacks[i];
    shading.layers = layers;
    shading.albedo_mode = albedo_mode_index(albedo_mode);
    shading.colormap_strength = std::isnan(colormap_strength) ? 0.0f : std::clamp(colormap_strength, 0.0f, 1.0f);
    shading.colormap = std::move(colormap);
    const foundation::math::Vec3& d = light.direction;
    const float length = std::max(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1e-6f);
    shading.sun_direction = {d[0] / length, d[1] / length, d[2] / length};
    shading.sun_intensity = std::max(light.intensity, 0.0f);
    shading.sun_colour = light.color;
    return shading;
}

foundation::math::Vec3 surface_albedo(const SurfaceShading& shading, const SurfaceHit& hit) {
    const auto& L = shading.layers;
    const foundation::math::Vec3& n = hit.normal;
    const float slope = std::acos(std::clamp(n[2], -1.0f, 1.0f));
    const float aspect = std::atan2(n[1], n[0]);
    const float z = hit.position[2];
    foundation::math::Vec3 c = shading.layer_colours[1];
    if (L.rock_enabled) {
        const float w = std::clamp((slope - rad(L.rock_slope_min)) / std::max(rad(L.rock_slope_blend), 0.001f), 0.0f, 1.0f);
        c = blend_towards(c, shading.layer_colours[0], w);
    }
    if (L.snow_enabled) {
        const float sb = std::max(rad(L.snow_slope_blend), 0.001f);
        const float a = std::clamp((z - L.snow_altitude_min) / std::max(L.snow_altitude_blend, 0.001f), 0.0f, 1.0f);
        const float s = std::clamp((slope - rad(L.snow_slope_max) + sb) / sb, 0.0f, 1.0f);
        const float k = std::clamp(L.snow_aspect_influence, 0.0f, 1.0f);
        const float w = std::clamp(a * (1.0f - s) * (1.0f + k * (0.5f * std::cos(aspect) - 0.5f)), 0.0f, 1.0f);
        c = blend_towards(c, shading.layer_colours[3], w);
    }
    if (L.wetness_enabled) {
        const float g = std::clamp(slope / 0.7853982f, 0.0f, 1.0f);
        const float w = std::clamp(L.wetness_slope_influence * (1.0f - g), 0.0f, 1.0f);
        const float d = std::clamp(1.0f - w * std::clamp(L.wetness_strength, 0.0f, 1.0f), 0.0f, 1.0f);
        const foundation::math::Vec3& wet = shading.layer_colours[2];
        const foundation::math::Vec3 darkened = blend_towards(wet, c, d);
        c = blend_towards(c, darkened, w);
    }
    if (shading.albedo_mode == 0 || !shading.colormap || shading.colormap->stops.empty()) return c;
    const BakeColormap& map = *shading.colormap;
    const std::optional<foundation::math::Vec3> mapped = colormap_colour(map, hit.raw_height + map.offset);
    if (!mapped) return c;
    const foundation::math::Vec3& m = *mapped;
    if (shading.albedo_mode == 1) return m;
    const float k = shading.colormap_strength;
    foundation::math::Vec3 out = c;
    for (std::size_t i = 0; i < 3; ++i) {
        float delta = 0.0f;
        switch (map.blend) {
            case ColormapBlend::Alpha: delta = m[i] - c[i]; break;
            case ColormapBlend::Add: delta = m[i]; break;
            case ColormapBlend::Multiply: delta = m[i] * c[i] - c[i]; break;
        }
        out[i] = c[i] + k * delta;
    }
    return out;
}

foundation::math::Vec3 shade_surface(const SurfaceShading& shading, const HeightfieldTracer& tracer, const SurfaceHit& hit) {
    const foundation::math::Vec3 albedo = surface_albedo(shading, hit);
    const foundation::math::Vec3& n = hit.normal;
    const foundation::math::Vec3& l = shading.sun_direction;
    const foundation::math::Vec3 sky = tracer.sample_environment(n);
    const foundation::math::Vec3 start{hit.position[0] + 0.05f * n[0], hit.position[1] + 0.05f * n[1], hit.position[2] + 0.05f * n[2]};
    const bool shadowed = tracer.trace_surface(start, l).has_value();
    const float n_dot_l = std::max(n[0] * l[0] + n[1] * l[1] + n[2] * l[2], 0.0f);
    const float f = shading.sun_intensity * n_dot_l * (shadowed ? 0.25f : 1.0f);
    foundation::math::Vec3 colour{};
    for (std::size_t i = 0; i < 3; ++i) colour[i] = albedo[i] * (0.18f + f * shading.sun_colour[i]) + 0.45f * sky[i];
    return colour;
}

}  // namespace qv::terrain::probes
