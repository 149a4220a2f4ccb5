/*
 * Turns the cloud settings into the numbers the shader reads. `update_uniforms` combines plain
 * copies of the settings with table lookups for quality, animation preset and render mode. The
 * lookups also accept values outside their enums, such as one cast from an integer, and fall back
 * to a fixed entry.
 */
#include "render/clouds/settings.hpp"

namespace qv::render::clouds {

CloudQualityValues quality_values(CloudQuality quality) noexcept {
    switch (quality) {
        case CloudQuality::Low: return {32, 16.0f, 12.0f, 50.0f};
        case CloudQuality::Medium: return {64, 32.0f, 8.0f, 100.0f};
        case CloudQuality::High: return {128, 64.0f, 5.0f, 200.0f};
        case CloudQuality::Ultra: return {128, 128.0f, 3.5f, 500.0f};
    }
    // Same values as Medium.
    return {64, 32.0f, 8.0f, 100.0f};
}

float render_mode_flag(CloudRenderMode mode) noexcept {
    switch (mode) {
        case CloudRenderMode::Billboard: return 0.0f;
        case CloudRenderMode::Volumetric: return 1.0f;
        case CloudRenderMode::Hybrid: return 2.0f;
    }
    return 2.0f;
}

float animation_speed(CloudAnimationPreset preset) noexcept {
    switch (preset) {
        case CloudAnimationPreset::Static: return 0.0f;
        case CloudAnimationPreset::Gentle: return 0.3f;
        case CloudAnimationPreset::Moderate: return 0.8f;
        case CloudAnimationPreset::Stormy: return 2.0f;
    }
    return 0.8f;
}

// Not applied by `update_uniforms`, which copies `params.wind_strength` instead. Switching only
// the preset to Stormy on default settings gives speed 2.0 but leaves the strength at 0.5.
float preset_wind_strength(CloudAnimationPreset preset) noexcept {
    switch (preset) {
        case CloudAnimationPreset::Static: return 0.0f;
        case CloudAnimationPreset::Gentle: return 0.2f;
        case CloudAnimationPreset::Moderate: return 0.5f;
        case CloudAnimationPreset::Stormy: return 1.2f;
    }
    return 0.5f;
}

void update_uniforms(CloudUniforms& uniforms, const CloudParams& params) noexcept {
    const CloudQualityValues quality = quality_values(params.quality);
    // Only the fourth component is written in these two rows, because the first three hold the
    // owner's sky colour and sun direction.
    uniforms.sky_params[3] = params.sun_intensity;
    uniforms.sun_direction[3] = params.density;
    uniforms.cloud_params = {params.coverage, params.scale, params.height, params.fade_distance};
    uniforms.wind_params = {params.wind_direction[0], params.wind_direction[1], params.wind_strength,
                            animation_speed(params.animation_preset)};
    uniforms.scattering_params = {params.scatter_strength, params.absorption, params.phase_g, params.ambient};
    // `noise_edge` is left out, as it sizes the noise texture rather than feeding the shader.
    // Default settings give {32, 8, 100, 2}.
    uniforms.render_params = {quality.max_steps, quality.step_size, quality.billboard_threshold,
                              render_mode_flag(params.render_mode)};
}

}  // namespace qv::render::clouds
