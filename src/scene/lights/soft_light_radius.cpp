/*
 * Keeps a single uniform record within usable ranges and answers reach and strength questions from
 * it on the host. The setters clamp one value at a time, while a preset replaces the record in one
 * assignment. The outer radius is limited by the inner radius stored at the moment of the call, so
 * set the inner radius first. The falloff is a free function that takes any record, not just the
 * one held by the class.
 */
#include "scene/lights/soft_light_radius.hpp"

#include <algorithm>
#include <cmath>

#include "scene/lights/float_clamps.hpp"

namespace qv::scene::lights {

namespace {

struct SoftLightPreset {
    std::string_view name;
    // y becomes the light's height; set_preset puts x and z at 0.
    float y, intensity, inner, outer, exponent, softness;
    Vec3 color;
    SoftFalloffMode mode;
    float shadow_softness;
};

// The rows are filled by position, so they must follow the field order of SoftLightPreset.
// Swapping two of the floats would still compile and quietly change the light.
constexpr SoftLightPreset kSoftLightPresets[] = {
    {"spotlight", 15.0f, 2.0f, 2.0f, 15.0f, 4.0f, 0.2f, {1.0f, 1.0f, 0.9f}, SoftFalloffMode::Exponential, 0.1f},
    {"area_light", 8.0f, 1.5f, 8.0f, 25.0f, 1.5f, 3.0f, {1.0f, 0.95f, 0.9f}, SoftFalloffMode::Quadratic, 0.8f},
    {"ambient_light", 20.0f, 0.8f, 15.0f, 50.0f, 1.0f, 5.0f, {0.9f, 0.95f, 1.0f}, SoftFalloffMode::Linear, 1.0f},
    {"candle", 2.0f, 1.2f, 1.0f, 8.0f, 3.0f, 0.5f, {1.0f, 0.7f, 0.4f}, SoftFalloffMode::Cubic, 0.3f},
    {"street_lamp", 12.0f, 1.8f, 5.0f, 30.0f, 2.5f, 2.0f, {1.0f, 0.9f, 0.7f}, SoftFalloffMode::Quadratic, 0.6f},
};

}  // namespace

void SoftLightRadius::set_inner_radius(float radius) noexcept { uniforms_.inner_radius = at_least(radius, 0.0f); }

void SoftLightRadius::set_outer_radius(float radius) noexcept {
    uniforms_.outer_radius = at_least(radius, uniforms_.inner_radius + 0.1f);
}

void SoftLightRadius::set_falloff_exponent(float exponent) noexcept {
    uniforms_.falloff_exponent = at_least(exponent, 0.1f);
}

void SoftLightRadius::set_edge_softness(float softness) noexcept {
    uniforms_.edge_softness = at_least(softness, 0.0f);
}

void SoftLightRadius::set_shadow_softness(float softness) noexcept {
    uniforms_.shadow_softness = std::clamp(softness, 0.0f, 2.0f);
}

Result<void> SoftLightRadius::set_falloff_mode(std::string_view name) {
    // The index of the matching name is stored as the mode, so this order must stay that of
    // SoftFalloffMode: "cubic" is found at 2, which is Cubic.
    constexpr std::string_view kNames[] = {"linear", "quadratic", "cubic", "exponential"};
    for (std::uint32_t i = 0; i < 4; ++i)
        if (kNames[i] == name) {
            uniforms_.falloff_mode = i;
            return {};
        }
    return unexpected(
        Error::invalid_argument("Mode must be one of: 'linear', 'quadratic', 'cubic', 'exponential'"));
}

Result<void> SoftLightRadius::set_preset(std::string_view name) {
    for (const SoftLightPreset& p : kSoftLightPresets) {
        if (p.name != name) continue;
        // Starting from a fresh record gives the padding its defaults and drops earlier edits,
        // including a position or colour the caller had set.
        SoftLightRadiusUniforms u;
        u.light_position = {0.0f, p.y, 0.0f};
        u.light_intensity = p.intensity;
        u.inner_radius = p.inner;
        u.outer_radius = p.outer;
        u.falloff_exponent = p.exponent;
        u.edge_softness = p.softness;
        u.light_color = p.color;
        u.enabled = 1.0f;
        u.falloff_mode = static_cast<std::uint32_t>(p.mode);
        u.shadow_softness = p.shadow_softness;
        uniforms_ = u;
        return {};
    }
    return unexpected(Error::invalid_argument(
        "Preset must be one of: 'spotlight', 'area_light', 'ambient_light', 'candle', 'street_lamp'"));
}

float SoftLightRadius::effective_range() const noexcept { return uniforms_.outer_radius + uniforms_.edge_softness; }

// Compares squared distances, which avoids a square root. For the candle preset the range is 8 +
// 0.5 = 8.5, so a point 8.2 away counts as reached (67.24 against 72.25), although
// soft_light_falloff is already 0 from 8 on. The enabled flag plays no part here.
bool SoftLightRadius::affects_point(const Vec3& point) const noexcept {
    const Vec3& p = uniforms_.light_position;
    const float dx = point[0] - p[0], dy = point[1] - p[1], dz = point[2] - p[2];
    const float d2 = (dx * dx + dy * dy) + dz * dz;
    const float r = effective_range();
    return r * r >= d2;
}

float soft_light_falloff(const SoftLightRadiusUniforms& light, float d) noexcept {
    if (light.enabled < 0.5f || d >= light.outer_radius) return 0.0f;
    float falloff = 1.0f;
    if (d > light.inner_radius) {
        // The early return has left d below the outer radius and the branch has d above the inner
        // one, so the divisor is positive and t lies between 0 and 1.
        const float t = (d - light.inner_radius) / (light.outer_radius - light.inner_radius);
        switch (static_cast<SoftFalloffMode>(light.falloff_mode)) {
            // The exponent shapes just this curve and the exponential one; the curve is a true
            // quadratic when the exponent is 2.
            case SoftFalloffMode::Quadratic: falloff = std::pow(1.0f - t, light.falloff_exponent); break;
            case SoftFalloffMode::Cubic: falloff = 1.0f - t * t * t; break;
            // This curve does not reach 0 at t = 1: an exponent of 4 leaves about 0.018 there, and
            // the test at the top cuts it off.
            case SoftFalloffMode::Exponential: falloff = std::exp(-light.falloff_exponent * t); break;
            default: falloff = 1.0f - t; break;
        }
    }
    if (light.edge_softness > 0.0f) {
        // A smoothstep with its edges reversed: 0 at outer + softness, rising to 1 at inner -
        // softness. With the default record and d = 12.5, the quadratic curve gives 0.25, the
        // edges are 21 and 4, t is 0.5, the smoothstep is 0.5 and the result is 0.125.
        const float from = light.outer_radius + light.edge_softness;
        const float to = light.inner_radius - light.edge_softness;
        const float t = std::clamp((d - from) / (to - from), 0.0f, 1.0f);
        falloff *= t * t * (3.0f - 2.0f * t);
    }
    return falloff;
}

}  // namespace qv::scene::lights
