#include "scene/settings/realtime_cloud_settings.hpp"

#include <cmath>

#include "scene/settings/clamps.hpp"
#include "scene/settings/quality_level.hpp"

namespace qv::scene::settings {
Error clouds_not_enabled() { return Error::unsupported("Clouds not enabled. Call enable_clouds() first."); }

Error no_cloud_family_enabled() {
    return Error::unsupported("Clouds not enabled. Call enable_clouds() or enable_cloud_shadows() first.");
}

static_assert(static_cast<int>(clouds::CloudQuality::Low) == static_cast<int>(QualityLevel::Low) &&
              static_cast<int>(clouds::CloudQuality::Ultra) == static_cast<int>(QualityLevel::Ultra));

Result<clouds::CloudQuality> cloud_quality_from_name(std::string_view name) {
    auto level = quality_level_from_name(name);
    QV_TRY(level);
    return static_cast<clouds::CloudQuality>(*level);
}

Result<clouds::CloudRenderMode> cloud_render_mode_from_name(std::string_view name) {
    if (name == "billboard") return clouds::CloudRenderMode::Billboard;
    if (name == "volumetric") return clouds::CloudRenderMode::Volumetric;
    if (name == "hybrid") return clouds::CloudRenderMode::Hybrid;
    return unexpected(Error::invalid_argument("Mode must be one of: 'billboard', 'volumetric', 'hybrid'"));
}

Result<clouds::CloudAnimationPreset> cloud_animation_preset_from_name(std::string_view name) {
    if (name == "static") return clouds::CloudAnimationPreset::Static;
    if (name == "gentle") return clouds::CloudAnimationPreset::Gentle;
    if (name == "moderate") return clouds::CloudAnimationPreset::Moderate;
    if (name == "stormy") return clouds::CloudAnimationPreset::Stormy;
    return unexpected(Error::invalid_argument("Preset must be one of: 'static', 'gentle', 'moderate', 'stormy'"));
}

std::array<float, 4> realtime_cloud_report(const clouds::CloudParams& params) noexcept {
    return {params.density, params.coverage, params.scale, params.wind_strength};
}

void set_realtime_cloud_wind(clouds::CloudParams& params, float x, float y, float strength) noexcept {
    const float length = std::sqrt(x * x + y * y);
    if (length > 0.0f && std::isfinite(length))
        params.wind_direction = {x / length, y / length};
    else
        params.wind_direction = {0.0f, 0.0f};
    params.wind_strength = clamp_keep_nan(strength, 0.0f, 2.0f);
}

void set_realtime_cloud_scale(clouds::CloudParams& params, float scale) noexcept {
    params.scale = at_least(scale, 10.0f);
}

void set_realtime_cloud_density(clouds::CloudParams& params, float density) noexcept {
    params.density = clamp_keep_nan(density, 0.0f, 2.0f);
}

void set_realtime_cloud_coverage(clouds::CloudParams& params, float coverage) noexcept {
    params.coverage = clamp_keep_nan(coverage, 0.0f, 1.0f);
}

void set_realtime_cloud_preset(clouds::CloudParams& params, clouds::CloudAnimationPreset preset) noexcept {
    params.animation_preset = preset;
    params.wind_strength = clouds::preset_wind_strength(preset);
}

float advanced_cloud_time(float time, clouds::CloudAnimationPreset preset, float delta_time) noexcept {
    return time + delta_time * clouds::animation_speed(preset);
}

}  // namespace qv::scene::settings
