/*
 * Builds and edits the host copy of the settings block as plain values, touching no GPU buffer, so
 * a change reaches the kernels only once the caller uploads the struct.
 */
#include "render/screen_space/ssgi_settings.hpp"

#include <algorithm>

#include "render/screen_space/inverse_resolution.hpp"
#include "foundation/util/float_bounds.hpp"

namespace qv::render::screen_space {

using foundation::util::at_least;

namespace {

// The smallest sigma the upsample divides by.
constexpr float kMinSigma = 0.0001f;

}  // namespace

SsgiSettings default_ssgi_settings(std::uint32_t width, std::uint32_t height) noexcept {
    SsgiSettings settings;
    settings.inv_resolution = inverse_resolution(width, height);
    return settings;
}

std::array<std::uint32_t, 2> ssgi_working_size(std::uint32_t width, std::uint32_t height, bool half) noexcept {
    if (!half) return {width, height};
    // The floor of 1 keeps a one-pixel side from halving to zero: 1921 x 1 gives 960 x 1.
    return {std::max(width / 2, 1u), std::max(height / 2, 1u)};
}

void set_ssgi_steps(SsgiSettings& settings, std::uint32_t steps) noexcept { settings.num_steps = steps; }

void set_ssgi_radius(SsgiSettings& settings, float radius) noexcept { settings.radius = at_least(radius, 0.0f); }

void set_ssgi_temporal_alpha(SsgiSettings& settings, float alpha) noexcept {
    // Keeps the blend weight within 0 to 1: 1.7 is stored as 1, which leaves the history no share.
    settings.temporal_alpha = std::min(at_least(alpha, 0.0f), 1.0f);
}

void set_ssgi_temporal_enabled(SsgiSettings& settings, bool enabled) noexcept {
    // WGSL allows no bool in a uniform block, so the switch is stored as a 32-bit 0 or 1.
    settings.temporal_enabled = enabled ? 1u : 0u;
}

void set_ssgi_edge_aware(SsgiSettings& settings, bool enabled) noexcept {
    settings.use_edge_aware = enabled ? 1u : 0u;
}

void set_ssgi_upsample_depth_sigma(SsgiSettings& settings, float sigma) noexcept {
    settings.upsample_depth_sigma = at_least(sigma, kMinSigma);
}

void set_ssgi_upsample_normal_sigma(SsgiSettings& settings, float sigma) noexcept {
    settings.upsample_normal_sigma = at_least(sigma, kMinSigma);
}

}  // namespace qv::render::screen_space
