// What the water surface draws: its parameter record, the presets the scene
// offers, and the byte image of the shader's uniform block, rebuilt from the
// record after every change.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/math/matrix.hpp"

namespace qv::render::water_surface {

// Disabled turns drawing off; the other modes draw alike.
enum class WaterSurfaceMode : std::uint8_t { Disabled = 0, Transparent = 1, Reflective = 2, Animated = 3 };

struct WaterSurfaceParams {
    std::array<float, 2> flow_direction{1.0f, 0.0f};
    float size = 1000.0f;  // carried in the block; the mesh keeps its fixed extent
    float height = 0.0f;
    float alpha = 0.7f;
    std::array<float, 3> base_color{0.1f, 0.3f, 0.6f};
    float hue_shift = 0.0f;  // radians
    std::array<float, 3> tint_color{0.0f, 0.8f, 1.0f};
    float tint_strength = 0.2f;
    float wave_amplitude = 0.1f;
    float wave_frequency = 2.0f;
    float wave_speed = 1.0f;
    float ripple_scale = 1.0f;
    float ripple_speed = 0.5f;
    float reflection_strength = 0.8f;
    float refraction_strength = 0.3f;
    float fresnel_power = 5.0f;
    float roughness = 0.1f;
    float foam_width_px = 2.0f;
    float foam_intensity = 0.85f;
    float foam_noise_scale = 20.0f;
    std::uint32_t debug_mode = 0;  // 100 water/land, 101 mask ramp, 102 Fresnel
    WaterSurfaceMode mode = WaterSurfaceMode::Transparent;
    bool foam_enabled = false;
};

enum class WaterSurfacePreset : std::uint8_t { Ocean, Lake, River };

// The whole record a preset installs, mode included (foam off, debug 0).
WaterSurfaceParams water_surface_preset(WaterSurfacePreset preset);

// The shader's block, matrices column by column. Two rows follow the 256
// bytes of parameters: the camera position (the view direction and the
// distance fade are measured from the real camera) and the ground the mask
// covers (the terrain's square of world x and z, where a mask texel lies
// over the height texel of the same row and column).
struct WaterSurfaceUniforms {
    foundation::math::Mat4 view_proj = foundation::math::Mat4::identity();
    foundation::math::Mat4 world_transform = foundation::math::Mat4::identity();
    std::array<float, 4> surface_params{1000.0f, 0.0f, 1.0f, 0.7f};  // size, height, drawing on, alpha
    std::array<float, 4> color_params{0.1f, 0.3f, 0.6f, 0.0f};      // base colour, hue shift
    std::array<float, 4> wave_params{0.1f, 2.0f, 1.0f, 0.0f};       // amplitude, frequency, speed, time
    std::array<float, 4> tint_params{0.0f, 0.8f, 1.0f, 0.2f};
    std::array<float, 4> lighting_params{0.8f, 0.3f, 5.0f, 0.1f};
    std::array<float, 4> animation_params{1.0f, 0.5f, 1.0f, 0.0f};  // ripple scale, speed, flow x, y
    // Foam width, foam intensity in effect (0 while foam is off, as it is
    // at first), noise scale, mask on.
    std::array<float, 4> foam_params{2.0f, 0.0f, 20.0f, 0.0f};
    std::array<float, 4> debug_params{0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 4> camera_position{0.0f, 0.0f, 0.0f, 1.0f};
    // Smallest x and z, then width along x and depth along z; the mask's
    // column 0 lies at the smallest x, its row 0 at the smallest z.
    std::array<float, 4> mask_extent{-500.0f, -500.0f, 1000.0f, 1000.0f};
};
static_assert(sizeof(WaterSurfaceUniforms) == 288);
static_assert(offsetof(WaterSurfaceUniforms, debug_params) == 240);

// Rewrites the block from the record, keeping view_proj, the camera, the
// mask's ground, the time and the mask flag (each has its own writer). `enabled` is the
// renderer's flag; drawing is on when it is set and the mode is not Disabled.
void refresh_water_surface_uniforms(WaterSurfaceUniforms& block, const WaterSurfaceParams& params, bool enabled);

}  // namespace qv::render::water_surface
