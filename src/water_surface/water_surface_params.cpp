/*
 * Supplies ready-made parameter sets and packs a parameter set into the uniform block. The packing
 * rewrites the whole block except the fourth values of wave_params and foam_params, which it reads
 * back from the block, so callers must pass the block they keep, not a fresh one.
 */
#include "water_surface/water_surface_params.hpp"

namespace qv::water_surface {

WaterSurfaceParams water_surface_preset(WaterSurfacePreset preset) {
    WaterSurfaceParams p;  // the values the three presets share are the defaults
    // There is no default branch: a value outside the three presets returns the plain defaults.
    switch (preset) {
        case WaterSurfacePreset::Ocean:
            p.mode = WaterSurfaceMode::Animated;
            p.alpha = 0.8f;
            p.base_color = {0.05f, 0.2f, 0.4f};
            p.tint_color = {0.0f, 0.5f, 0.8f};
            p.tint_strength = 0.3f;
            p.wave_amplitude = 0.3f;
            p.wave_frequency = 1.5f;
            p.wave_speed = 1.2f;
            p.reflection_strength = 1.0f;
            break;
        case WaterSurfacePreset::Lake:
            p.mode = WaterSurfaceMode::Reflective;
            p.alpha = 0.7f;
            p.base_color = {0.1f, 0.3f, 0.5f};
            p.tint_color = {0.2f, 0.6f, 0.4f};
            p.tint_strength = 0.2f;
            p.wave_amplitude = 0.05f;
            p.wave_frequency = 3.0f;
            p.wave_speed = 0.5f;
            p.reflection_strength = 0.6f;
            break;
        case WaterSurfacePreset::River:
            p.mode = WaterSurfaceMode::Animated;
            p.alpha = 0.6f;
            p.base_color = {0.2f, 0.4f, 0.3f};
            p.tint_color = {0.3f, 0.5f, 0.3f};
            p.tint_strength = 0.4f;
            p.wave_amplitude = 0.02f;
            p.wave_frequency = 8.0f;
            p.wave_speed = 2.0f;
            p.reflection_strength = 0.3f;
            break;
    }
    return p;
}

void refresh_water_surface_uniforms(WaterSurfaceUniforms& block, const WaterSurfaceParams& params, bool enabled) {
    // Either switch alone turns drawing off. The mode reaches the block only through this flag, so
    // Animated and Reflective pack alike.
    const bool drawing = enabled && params.mode != WaterSurfaceMode::Disabled;
    // A pure translation along y with the offset in elements 12 to 14, as in a column-major
    // matrix: height 2 ends the list with 0, 2, 0, 1.
    block.world_transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, params.height, 0, 1};
    // The flag travels as a float, 1 or 0; size, height and alpha are written even when drawing is
    // off.
    block.surface_params = {params.size, params.height, drawing ? 1.0f : 0.0f, params.alpha};
    block.color_params = {params.base_color[0], params.base_color[1], params.base_color[2], params.hue_shift};
    // The fourth value is not a parameter: it is carried over so that a refresh does not reset it.
    block.wave_params = {params.wave_amplitude, params.wave_frequency, params.wave_speed, block.wave_params[3]};
    block.tint_params = {params.tint_color[0], params.tint_color[1], params.tint_color[2], params.tint_strength};
    block.lighting_params = {params.reflection_strength, params.refraction_strength, params.fresnel_power,
                             params.roughness};
    block.animation_params = {params.ripple_scale, params.ripple_speed, params.flow_direction[0],
                              params.flow_direction[1]};
    // Switching foam off zeroes just the intensity; width and noise scale still go through. The
    // fourth value is carried over as in wave_params.
    block.foam_params = {params.foam_width_px, params.foam_enabled ? params.foam_intensity : 0.0f,
                         params.foam_noise_scale, block.foam_params[3]};
    block.debug_params = {static_cast<float>(params.debug_mode), 0.0f, 0.0f, 0.0f};
}

}  // namespace qv::water_surface
