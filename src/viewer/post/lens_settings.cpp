/*
 * Pure functions that limit a lens configuration, decide whether it has a visible effect, and pack
 * it with the frame size into the shader's block. None of them calls another, so the clamping
 * reaches the other steps only if the caller passes its result on.
 */
#include "viewer/post/lens_settings.hpp"

#include <algorithm>
#include <cmath>

namespace qv::viewer::post {

namespace {

constexpr float kLensThreshold = 0.001f;

}  // namespace

// Starts from a copy so that members without a range here, such as the switch, pass through
// unchanged.
commands::ViewerLensEffectsConfig clamped_lens_effects(const commands::ViewerLensEffectsConfig& c) noexcept {
    commands::ViewerLensEffectsConfig out = c;
    out.distortion = std::clamp(c.distortion, -0.5f, 0.5f);
    out.chromatic_aberration = std::clamp(c.chromatic_aberration, 0.0f, 0.1f);
    out.vignette_strength = std::clamp(c.vignette_strength, 0.0f, 1.0f);
    out.vignette_radius = std::clamp(c.vignette_radius, 0.1f, 1.0f);
    out.vignette_softness = std::clamp(c.vignette_softness, 0.1f, 1.0f);
    return out;
}

// Distortion is signed and compared by magnitude, so -0.2 counts. Vignette radius and softness
// only shape the vignette and never turn the pass on.
bool lens_active(const commands::ViewerLensEffectsConfig& c) noexcept {
    return c.enabled && (std::fabs(c.distortion) > kLensThreshold || c.chromatic_aberration > kLensThreshold ||
                         c.vignette_strength > kLensThreshold);
}

LensValues lens_values(const commands::ViewerLensEffectsConfig& c) noexcept {
    return {c.distortion, c.chromatic_aberration, c.vignette_strength, c.vignette_radius, c.vignette_softness};
}

LensUniforms initial_lens_uniforms() noexcept {
    return {{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.7f}, {0.3f, 0.0f, 0.0f, 0.0f}};
}

// A zero side counts as 1, which keeps the reciprocals finite: 800 by 0 gives 800, 1, 0.00125, 1.
LensUniforms lens_uniforms(std::uint32_t width, std::uint32_t height, const LensValues& v) noexcept {
    const float w = static_cast<float>(std::max(width, 1u)), h = static_cast<float>(std::max(height, 1u));
    return {{w, h, 1.0f / w, 1.0f / h},
            {v.distortion, v.chromatic_aberration, v.vignette_strength, v.vignette_radius},
            {v.vignette_softness, 0.0f, 0.0f, 0.0f}};
}

}  // namespace qv::viewer::post
