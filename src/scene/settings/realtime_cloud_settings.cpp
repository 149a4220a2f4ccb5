/*
 * Turns user-facing names into the cloud renderer's enums and writes user-supplied numbers into
 * its CloudParams within their limits. The setters change the record passed in and keep no state
 * of their own. Wind strength is shared: both the wind setter and the preset setter write it, so
 * the later call wins.
 */
#include "scene/settings/realtime_cloud_settings.hpp"

#include <cmath>

#include "scene/settings/clamps.hpp"
#include "scene/settings/quality_level.hpp"

namespace qv::scene::settings {
Error clouds_not_enabled() { return Error::unsupported("Clouds not enabled. Call enable_clouds() first."); }

Error no_cloud_family_enabled() {
    return Error::unsupported("Clouds not enabled. Call enable_clouds() or enable_cloud_shadows() first.");
}

// cloud_quality_from_name converts by number, so both enums must count alike; moving either end of
// one scale stops the build here.
static_assert(static_cast<int>(render::clouds::CloudQuality::Low) == static_cast<int>(QualityLevel::Low) &&
              static_cast<int>(render::clouds::CloudQuality::Ultra) == static_cast<int>(QualityLevel::Ultra));

Result<render::clouds::CloudQuality> cloud_quality_from_name(std::string_view name) {
    auto level = quality_level_from_name(name);
    QV_TRY(level);
    return static_cast<render::clouds::CloudQuality>(*level);
}

Result<render::clouds::CloudRenderMode> cloud_render_mode_from_name(std::string_view name) {
    if (name == "billboard") return render::clouds::CloudRenderMode::Billboard;
    if (name == "volumetric") return render::clouds::CloudRenderMode::Volumetric;
    if (name == "hybrid") return render::clouds::CloudRenderMode::Hybrid;
    return unexpected(Error::invalid_argument("Mode must be one of: 'billboard', 'volumetric', 'hybrid'"));
}

Result<render::clouds::CloudAnimationPreset> cloud_animation_preset_from_name(std::string_view name) {
    if (name == "static") return render::clouds::CloudAnimationPreset::Static;
    if (name == "gentle") return render::clouds::CloudAnimationPreset::Gentle;
    if (name == "moderate") return render::clouds::CloudAnimationPreset::Moderate;
    if (name == "stormy") return render::clouds::CloudAnimationPreset::Stormy;
    return unexpected(Error::invalid_argument("Preset must be one of: 'static', 'gentle', 'moderate', 'stormy'"));
}

std::array<float, 4> realtime_cloud_report(const render::clouds::CloudParams& params) noexcept {
    return {params.density, params.coverage, params.scale, params.wind_strength};
}

void set_realtime_cloud_wind(render::clouds::CloudParams& params, float x, float y, float strength) noexcept {
    // (3, 4) has length 5 and is stored as (0.6, 0.8). The squares can overflow for huge finite
    // inputs such as 1e20, which makes the length infinite and the direction (0, 0). A NaN
    // component fails the first comparison and ends there too.
    const float length = std::sqrt(x * x + y * y);
    if (length > 0.0f && std::isfinite(length))
        params.wind_direction = {x / length, y / length};
    else
        params.wind_direction = {0.0f, 0.0f};
    // Stored whatever the direction turned out to be, so a zero direction can carry a non-zero
    // strength.
    params.wind_strength = clamp_keep_nan(strength, 0.0f, 2.0f);
}

void set_realtime_cloud_scale(render::clouds::CloudParams& params, float scale) noexcept {
    params.scale = at_least(scale, 10.0f);
}

void set_realtime_cloud_density(render::clouds::CloudParams& params, float density) noexcept {
    params.density = clamp_keep_nan(density, 0.0f, 2.0f);
}

void set_realtime_cloud_coverage(render::clouds::CloudParams& params, float coverage) noexcept {
    params.coverage = clamp_keep_nan(coverage, 0.0f, 1.0f);
}

void set_realtime_cloud_preset(render::clouds::CloudParams& params, render::clouds::CloudAnimationPreset preset) noexcept {
    params.animation_preset = preset;
    // Replaces a strength set earlier through set_realtime_cloud_wind, while the direction stays.
    // To combine a preset with a custom strength, set the preset first.
    params.wind_strength = render::clouds::preset_wind_strength(preset);
}

float advanced_cloud_time(float time, render::clouds::CloudAnimationPreset preset, float delta_time) noexcept {
    // Changes nothing itself; the caller has to keep the returned time and pass it back in the
    // next step.
    return time + delta_time * render::clouds::animation_speed(preset);
}

}  // namespace qv::scene::settings
