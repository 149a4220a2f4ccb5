/*
 * Turns a choice of preset into a full parameter record, and a record into the block the shader
 * reads. The presets are small constant tables laid over the record's defaults. The refresh is a
 * pure repacking apart from two slots, the time and the mask flag, which it reads back from the
 * block because the record does not hold them.
 */
#include "render/water_surface/water_surface_params.hpp"

namespace qv::render::water_surface {

namespace {

// What sets the presets apart; everything else they share with the defaults.
struct PresetValues {
    WaterSurfaceMode mode;
    float alpha;
    std::array<float, 3> base_color;
    std::array<float, 3> tint_color;
    float tint_strength;
    float wave_amplitude, wave_frequency, wave_speed;
    float reflection_strength;
};

constexpr PresetValues kOcean{WaterSurfaceMode::Animated, 0.8f, {0.05f, 0.2f, 0.4f}, {0.0f, 0.5f, 0.8f}, 0.3f,
                              0.3f, 1.5f, 1.2f, 1.0f};
constexpr PresetValues kLake{WaterSurfaceMode::Reflective, 0.7f, {0.1f, 0.3f, 0.5f}, {0.2f, 0.6f, 0.4f}, 0.2f,
                             0.05f, 3.0f, 0.5f, 0.6f};
constexpr PresetValues kRiver{WaterSurfaceMode::Animated, 0.6f, {0.2f, 0.4f, 0.3f}, {0.3f, 0.5f, 0.3f}, 0.4f,
                              0.02f, 8.0f, 2.0f, 0.3f};

}  // namespace

// Anything other than Ocean or Lake gets the River values.
WaterSurfaceParams water_surface_preset(WaterSurfacePreset preset) {
    const PresetValues& v = preset == WaterSurfacePreset::Ocean ? kOcean
                            : preset == WaterSurfacePreset::Lake ? kLake
                                                                 : kRiver;
    // Starts from the defaults, so a preset also resets what its table lacks: a raised height
    // returns to 0 and enabled foam goes off.
    WaterSurfaceParams p;
    p.mode = v.mode;
    p.alpha = v.alpha;
    p.base_color = v.base_color;
    p.tint_color = v.tint_color;
    p.tint_strength = v.tint_strength;
    p.wave_amplitude = v.wave_amplitude;
    p.wave_frequency = v.wave_frequency;
    p.wave_speed = v.wave_speed;
    p.reflection_strength = v.reflection_strength;
    return p;
}

// The block must already hold valid values, since parts of it survive the call.
void refresh_water_surface_uniforms(WaterSurfaceUniforms& block, const WaterSurfaceParams& params, bool enabled) {
    const bool drawing = enabled && params.mode != WaterSurfaceMode::Disabled;
    // Column by column, element 13 is the y part of the translation: the sheet is lifted by the
    // height and never scaled by the size.
    block.world_transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, params.height, 0, 1};
    block.surface_params = {params.size, params.height, drawing ? 1.0f : 0.0f, params.alpha};
    block.color_params = {params.base_color[0], params.base_color[1], params.base_color[2], params.hue_shift};
    // The right side is built in full before the assignment, so the old time is read before its
    // row is overwritten.
    block.wave_params = {params.wave_amplitude, params.wave_frequency, params.wave_speed, block.wave_params[3]};
    block.tint_params = {params.tint_color[0], params.tint_color[1], params.tint_color[2], params.tint_strength};
    block.lighting_params = {params.reflection_strength, params.refraction_strength, params.fresnel_power,
                             params.roughness};
    block.animation_params = {params.ripple_scale, params.ripple_speed, params.flow_direction[0],
                              params.flow_direction[1]};
    // Foam that is off is sent as intensity 0, while the record keeps its own intensity for when
    // foam returns.
    block.foam_params = {params.foam_width_px, params.foam_enabled ? params.foam_intensity : 0.0f,
                         params.foam_noise_scale, block.foam_params[3]};
    block.debug_params = {static_cast<float>(params.debug_mode), 0.0f, 0.0f, 0.0f};
}

}  // namespace qv::render::water_surface
