// The lens pass of the terrain frame on the CPU: its switch, the values it
// is given and the 48-byte parameter block of its shader
// (src/shaders/viewer/terrain_lens.wgsl).
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewer/commands/config_records.hpp"

namespace qv::viewer::post {

struct LensValues {
    float distortion = 0.0f;            // barrel (> 0) or pincushion (< 0)
    float chromatic_aberration = 0.0f;  // red and blue pushed apart radially
    float vignette_strength = 0.0f;
    float vignette_radius = 0.7f;
    float vignette_softness = 0.3f;
};

// The command's record as stored: distortion within [-0.5, 0.5],
// aberration [0, 0.1], vignette strength [0, 1], radius and softness
// [0.1, 1].
commands::ViewerLensEffectsConfig clamped_lens_effects(const commands::ViewerLensEffectsConfig& config) noexcept;

// Whether the lens pass runs: enabled, and some effect stronger than 0.001
// (weaker ones cannot change an 8-bit pixel).
bool lens_active(const commands::ViewerLensEffectsConfig& config) noexcept;

LensValues lens_values(const commands::ViewerLensEffectsConfig& config) noexcept;

struct LensUniforms {
    float screen_dims[4];   // width, height, 1 / width, 1 / height
    float lens_params[4];   // distortion, aberration, vignette strength, vignette radius
    float lens_params2[4];  // vignette softness, 0, 0, 0
};
static_assert(sizeof(LensUniforms) == 48);
static_assert(offsetof(LensUniforms, lens_params2) == 32);

// A new pass's buffer: every effect off, the default vignette shape.
LensUniforms initial_lens_uniforms() noexcept;
LensUniforms lens_uniforms(std::uint32_t width, std::uint32_t height, const LensValues& values) noexcept;

}  // namespace qv::viewer::post
