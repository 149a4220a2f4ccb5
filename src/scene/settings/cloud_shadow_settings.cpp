/*
 * Keeps the generator's shader uniforms in step with the values that drive its animation.
 * Construction derives the texture fields from a quality level, the setters write limited values
 * into the uniform record, and advance_animation rewrites time and drift speed on every step. Base
 * speed and wind are therefore held outside the uniforms as well, because the drift speed in the
 * record is a result and not a source. Names for qualities and presets are turned into values by
 * free functions before they reach the class.
 */
#include "scene/settings/cloud_shadow_settings.hpp"

#include <cmath>
#include <string>

#include "scene/settings/clamps.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::scene::settings {
// In every row the texture side equals the workgroup count times 8, such as 64 * 8 = 512, so the
// dispatch covers the texture exactly. Change the two together.
CloudShadowQualityValues cloud_shadow_quality_values(QualityLevel level) noexcept {
    switch (level) {
        case QualityLevel::Low: return {256, 32, 3};
        case QualityLevel::Medium: return {512, 64, 4};
        case QualityLevel::High: return {1024, 128, 5};
        case QualityLevel::Ultra: return {2048, 256, 6};
    }
    // Reached only by a value outside the four enumerators; it repeats the Medium row.
    return {512, 64, 4};
}

Result<QualityLevel> cloud_shadow_quality_from_name(std::string_view name) {
    if (auto level = match_quality_level(name)) return *level;
    return unexpected(Error::invalid_argument("Invalid quality '" + std::string(name) +
                                              "'. Use 'low', 'medium', 'high', or 'ultra'"));
}

Error cloud_shadows_not_enabled() {
    return Error::unsupported("Cloud shadows not enabled. Call enable_cloud_shadows() first.");
}

CloudShadowPreset cloud_shadow_preset(std::string_view name) noexcept {
    // Each row below is base speed, wind direction and wind strength. The directions 0.7853982 and
    // 3.1415927 are an eighth and a half of a full turn in radians.
    const std::string lower = foundation::util::ascii_lower(name);
    if (lower == "calm" || lower == "static" || lower == "gentle") return {{0.005f, 0.003f}, 0.0f, 0.2f};
    if (lower == "windy" || lower == "moderate") return {{0.02f, 0.01f}, 0.7853982f, 1.5f};
    if (lower == "stormy") return {{0.05f, 0.03f}, 3.1415927f, 3.0f};
    return {{0.02f, 0.01f}, 0.0f, 1.0f};
}

// Replaces the record's 512-texel defaults with those of the chosen level; Low gives 256 and
// 1/256. No setter touches these fields afterwards, so size, inverse size and octaves stay
// consistent with quality_.
CloudShadowParams::CloudShadowParams(QualityLevel quality) noexcept
    : quality_(quality), quality_values_(cloud_shadow_quality_values(quality)) {
    const auto size = static_cast<float>(quality_values_.texture_size);
    uniforms_.texture_size = {size, size};
    uniforms_.inv_texture_size = {1.0f / size, 1.0f / size};
    uniforms_.noise_octaves = quality_values_.noise_octaves;
}

std::array<float, 4> CloudShadowParams::report() const noexcept {
    return {uniforms_.cloud_density, uniforms_.cloud_coverage, uniforms_.shadow_intensity, uniforms_.shadow_softness};
}

// Both copies are needed: the uniform makes the speed visible before the next step, and the base
// keeps it when advance_animation overwrites the uniform.
void CloudShadowParams::set_speed(float x, float y) noexcept {
    base_speed_ = {x, y};
    uniforms_.cloud_speed = base_speed_;
}

void CloudShadowParams::set_scale(float scale) noexcept { uniforms_.cloud_scale = at_least(scale, 0.1f); }
void CloudShadowParams::set_density(float density) noexcept { uniforms_.cloud_density = clamp_keep_nan(density, 0.0f, 1.0f); }
void CloudShadowParams::set_coverage(float coverage) noexcept { uniforms_.cloud_coverage = clamp_keep_nan(coverage, 0.0f, 1.0f); }
void CloudShadowParams::set_shadow_intensity(float intensity) noexcept {
    uniforms_.shadow_intensity = clamp_keep_nan(intensity, 0.0f, 1.0f);
}
void CloudShadowParams::set_shadow_softness(float softness) noexcept {
    uniforms_.shadow_softness = clamp_keep_nan(softness, 0.0f, 1.0f);
}

// Strength has no field in the uniform record, so a change to it shows up only through the drift
// speed at the next advance_animation call.
void CloudShadowParams::set_wind(float direction, float strength) noexcept {
    wind_direction_ = direction;
    uniforms_.wind_direction = direction;
    wind_strength_ = at_least(strength, 0.0f);
}

void CloudShadowParams::set_wind_vector(float x, float y, float strength) noexcept {
    set_wind(std::atan2(y, x), strength);
}

void CloudShadowParams::set_noise_params(float frequency, float amplitude) noexcept {
    uniforms_.noise_frequency = at_least(frequency, 0.1f);
    uniforms_.noise_amplitude = at_least(amplitude, 0.1f);
}

// Replaces speed and wind but leaves scale, density, coverage, shadow settings and the accumulated
// time as they were, so the animation goes on without a jump in time.
void CloudShadowParams::apply_preset(const CloudShadowPreset& preset) noexcept {
    base_speed_ = preset.base_speed;
    uniforms_.cloud_speed = preset.base_speed;
    wind_direction_ = preset.wind_direction;
    uniforms_.wind_direction = preset.wind_direction;
    wind_strength_ = preset.wind_strength;
}

void CloudShadowParams::advance_animation(float delta_time) noexcept {
    accumulated_time_ += delta_time;
    uniforms_.time = accumulated_time_;
    // With base speed (0.02, 0.01), direction 0, strength 1 and a step of 0.016, the result is
    // (0.02016, 0.01). Starting from the base each time keeps the wind's share from building up
    // over frames.
    uniforms_.cloud_speed = {base_speed_[0] + std::cos(wind_direction_) * wind_strength_ * delta_time * 0.01f,
                             base_speed_[1] + std::sin(wind_direction_) * wind_strength_ * delta_time * 0.01f};
}

}  // namespace qv::scene::settings
