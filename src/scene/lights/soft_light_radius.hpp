// The soft-radius light: one light at full strength up to an inner radius,
// falling off along a chosen curve to an outer radius, with a soft band
// around both. The 64-byte record the pass reads, its setters and presets,
// the two questions the scene answers on the host (how far does it reach,
// does it reach a point), and the falloff itself evaluated on the host.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "scene/lights/light_matrices.hpp"

namespace qv::scene::lights {

enum class SoftFalloffMode : std::uint32_t { Linear = 0, Quadratic = 1, Cubic = 2, Exponential = 3 };

struct SoftLightRadiusUniforms {
    Vec3 light_position{0.0f, 10.0f, 0.0f};
    float light_intensity = 1.0f;
    float inner_radius = 5.0f;
    float outer_radius = 20.0f;
    float falloff_exponent = 2.0f;
    float edge_softness = 1.0f;
    Vec3 light_color{1.0f, 1.0f, 1.0f};
    float enabled = 1.0f;
    std::uint32_t falloff_mode = static_cast<std::uint32_t>(SoftFalloffMode::Quadratic);
    float shadow_softness = 0.5f;
    float pad0 = 0.0f;
    float pad1 = 0.0f;
};
static_assert(sizeof(SoftLightRadiusUniforms) == 64);

class SoftLightRadius {
public:
    void set_position(const Vec3& position) noexcept { uniforms_.light_position = position; }
    void set_intensity(float intensity) noexcept { uniforms_.light_intensity = intensity; }
    void set_color(const Vec3& color) noexcept { uniforms_.light_color = color; }
    void set_inner_radius(float radius) noexcept;       // at least 0; NaN gives 0
    void set_outer_radius(float radius) noexcept;       // at least inner + 0.1; NaN gives inner + 0.1
    void set_falloff_exponent(float exponent) noexcept; // at least 0.1; NaN gives 0.1
    void set_edge_softness(float softness) noexcept;    // at least 0; NaN gives 0
    void set_shadow_softness(float softness) noexcept;  // within [0, 2]; NaN stays NaN
    // "linear", "quadratic", "cubic", "exponential", matched exactly.
    Result<void> set_falloff_mode(std::string_view name);
    // "spotlight", "area_light", "ambient_light", "candle", "street_lamp":
    // overwrites the whole record.
    Result<void> set_preset(std::string_view name);

    // outer radius + edge softness, in single precision.
    float effective_range() const noexcept;
    // Whether the point is within the effective range (the boundary
    // included); false when anything is NaN.
    bool affects_point(const Vec3& point) const noexcept;

    const SoftLightRadiusUniforms& uniforms() const noexcept { return uniforms_; }

private:
    SoftLightRadiusUniforms uniforms_;
};

// The light's strength (before colour and intensity) at distance d, as the
// pass computes it: 0 when disabled or at or beyond the outer radius.
float soft_light_falloff(const SoftLightRadiusUniforms& light, float d) noexcept;

}  // namespace qv::scene::lights
