// The parameters of the Scene's cloud-shadow generator: the uniform record
// its compute shader reads, the animation state behind it, the quality
// table, and the setters with their clamps. The GPU side (texture, pipeline,
// dispatch) only reads this.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "scene/settings/quality_level.hpp"

namespace qv::scene::settings {

// The compute shader's uniform block, 80 bytes.
struct CloudShadowUniforms {
    std::array<float, 2> cloud_speed{0.02f, 0.01f};
    float time = 0.0f;
    float cloud_scale = 2.0f;
    float cloud_density = 0.6f;
    float cloud_coverage = 0.4f;
    float shadow_intensity = 0.7f;
    float shadow_softness = 0.3f;
    std::array<float, 2> texture_size{512.0f, 512.0f};
    std::array<float, 2> inv_texture_size{1.0f / 512.0f, 1.0f / 512.0f};
    std::uint32_t noise_octaves = 4;
    float noise_frequency = 1.0f;
    float noise_amplitude = 1.0f;
    float wind_direction = 0.0f;  // radians
    std::uint32_t debug_mode = 0;
    std::uint32_t show_clouds_only = 0;
    std::array<float, 2> padding{0.0f, 0.0f};
};
static_assert(sizeof(CloudShadowUniforms) == 80);

struct CloudShadowQualityValues {
    std::uint32_t texture_size;        // texels per side of the square shadow texture
    std::uint32_t workgroups_per_axis;  // of 8 x 8 invocations
    std::uint32_t noise_octaves;
};
CloudShadowQualityValues cloud_shadow_quality_values(QualityLevel level) noexcept;

// The four names; anything else is InvalidArgument "Invalid quality
// '<name>'. Use 'low', 'medium', 'high', or 'ultra'".
Result<QualityLevel> cloud_shadow_quality_from_name(std::string_view name);

// RuntimeError text of a generator method called before enable_cloud_shadows.
Error cloud_shadows_not_enabled();

// Wind speeds and directions of one named generator preset.
struct CloudShadowPreset {
    std::array<float, 2> base_speed;
    float wind_direction;  // radians
    float wind_strength;
};
// Matched after ASCII lower-casing; an unknown name gives the default row
// (the generator takes every name).
CloudShadowPreset cloud_shadow_preset(std::string_view name) noexcept;

class CloudShadowParams {
public:
    explicit CloudShadowParams(QualityLevel quality) noexcept;

    QualityLevel quality() const noexcept { return quality_; }
    const CloudShadowQualityValues& quality_values() const noexcept { return quality_values_; }
    const CloudShadowUniforms& uniforms() const noexcept { return uniforms_; }
    std::array<float, 2> base_speed() const noexcept { return base_speed_; }
    float wind_direction() const noexcept { return wind_direction_; }
    float wind_strength() const noexcept { return wind_strength_; }
    float accumulated_time() const noexcept { return accumulated_time_; }

    // (cloud_density, cloud_coverage, shadow_intensity, shadow_softness).
    std::array<float, 4> report() const noexcept;

    // Speed as given, into the uniform and the animation's base speed.
    void set_speed(float x, float y) noexcept;
    // At least 0.1; NaN becomes 0.1.
    void set_scale(float scale) noexcept;
    // Each clamped to [0, 1].
    void set_density(float density) noexcept;
    void set_coverage(float coverage) noexcept;
    void set_shadow_intensity(float intensity) noexcept;
    void set_shadow_softness(float softness) noexcept;
    // Direction in radians into the uniform and the animation; strength at
    // least 0, NaN becoming 0.
    void set_wind(float direction, float strength) noexcept;
    // The same with the direction atan2(y, x).
    void set_wind_vector(float x, float y, float strength) noexcept;
    // Each at least 0.1; NaN becomes 0.1.
    void set_noise_params(float frequency, float amplitude) noexcept;
    void set_debug_mode(std::uint32_t mode) noexcept { uniforms_.debug_mode = mode; }
    void set_show_clouds_only(bool show) noexcept { uniforms_.show_clouds_only = show ? 1u : 0u; }
    void apply_preset(const CloudShadowPreset& preset) noexcept;

    // Time moves on by delta_time; the drift speed is the base speed plus the
    // wind's share of this step, recomputed each call rather than summed.
    void advance_animation(float delta_time) noexcept;

private:
    QualityLevel quality_;
    CloudShadowQualityValues quality_values_;
    CloudShadowUniforms uniforms_{};
    std::array<float, 2> base_speed_{0.02f, 0.01f};
    float wind_direction_ = 0.0f;
    float wind_strength_ = 1.0f;
    float accumulated_time_ = 0.0f;
};

}  // namespace qv::scene::settings
