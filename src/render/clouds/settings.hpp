// Settings of the realtime cloud layer and the uniform record its shader
// reads. The owner (the raster scene) keeps the ranges of the settings; the
// record is filled from them by update_uniforms.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/math/matrix.hpp"

namespace qv::render::clouds {

enum class CloudQuality : std::uint8_t { Low = 0, Medium = 1, High = 2, Ultra = 3 };
enum class CloudRenderMode : std::uint8_t { Billboard = 0, Volumetric = 1, Hybrid = 2 };
enum class CloudAnimationPreset : std::uint8_t { Static = 0, Gentle = 1, Moderate = 2, Stormy = 3 };

// What a quality level costs: the noise volume's edge and the march
// constants the shader reads.
struct CloudQualityValues {
    std::uint32_t noise_edge;
    float max_steps;
    float step_size;
    float billboard_threshold;
};
CloudQualityValues quality_values(CloudQuality quality) noexcept;

// The shader's mode flag: 0, 1 or 2.
float render_mode_flag(CloudRenderMode mode) noexcept;
float animation_speed(CloudAnimationPreset preset) noexcept;
// The wind strength the owner sets together with a preset.
float preset_wind_strength(CloudAnimationPreset preset) noexcept;

struct CloudParams {
    // Unit vector, or (0, 0).
    std::array<float, 2> wind_direction{1.0f, 0.0f};
    float density = 0.8f;
    float coverage = 0.6f;
    float scale = 200.0f;
    float height = 150.0f;
    float fade_distance = 1000.0f;
    float wind_strength = 0.5f;
    float sun_intensity = 1.0f;
    float scatter_strength = 1.2f;
    float absorption = 0.8f;
    float phase_g = 0.3f;
    float ambient = 0.4f;
    CloudQuality quality = CloudQuality::Medium;
    CloudAnimationPreset animation_preset = CloudAnimationPreset::Moderate;
    CloudRenderMode render_mode = CloudRenderMode::Hybrid;
};

// The shader's uniform record: one matrix, then eight 16-byte rows.
struct CloudUniforms {
    // Column-major, written by the owner every frame.
    foundation::math::Mat4 view_proj = foundation::math::Mat4::identity();
    // Camera position; w is the accumulated animation time.
    std::array<float, 4> camera_pos{0.0f, 10.0f, 0.0f, 0.0f};
    // Sky colour; w is the sun intensity.
    std::array<float, 4> sky_params{0.6f, 0.8f, 1.0f, 1.0f};
    // Sun direction; w is the density scale.
    std::array<float, 4> sun_direction{0.3f, 0.7f, 0.2f, 0.8f};
    // Coverage, scale, height, fade distance.
    std::array<float, 4> cloud_params{0.6f, 200.0f, 150.0f, 1000.0f};
    // Wind direction (xy), wind strength, animation speed.
    std::array<float, 4> wind_params{1.0f, 0.0f, 0.5f, 0.8f};
    // Scatter strength, absorption, phase g, ambient.
    std::array<float, 4> scattering_params{1.2f, 0.8f, 0.3f, 0.4f};
    // Max steps, step size, billboard threshold, mode flag.
    std::array<float, 4> render_params{32.0f, 8.0f, 100.0f, 2.0f};
};
static_assert(sizeof(CloudUniforms) == 176);

// Copies the settings into the record's settings fields; the matrix, the
// camera, the sky colour and the sun direction stay as the owner wrote them.
void update_uniforms(CloudUniforms& uniforms, const CloudParams& params) noexcept;

}  // namespace qv::render::clouds
