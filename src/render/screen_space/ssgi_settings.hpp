// The uniform block of the screen-space global-illumination chain, a byte
// image of its WGSL struct, and the settings changes the viewer's ssgi-
// commands make.
#pragma once

#include <array>
#include <cstdint>

namespace qv::render::screen_space {

struct SsgiSettings {
    float radius = 1.0f;  // longest ray, view units
    // Multiplier of the shaded radiance (not of the untraced fallback).
    float intensity = 0.5f;
    // Ray-march steps; 0 turns tracing off.
    std::uint32_t num_steps = 16;
    float step_size = 0.1f;  // shortest step, view units
    // Inverse of the working size (half the viewport in half resolution).
    std::array<float, 2> inv_resolution = {1.0f, 1.0f};
    // Weight of the current frame in the temporal blend.
    float temporal_alpha = 0.1f;
    std::uint32_t temporal_enabled = 1;
    std::uint32_t use_half_res = 0;
    float upsample_depth_sigma = 0.02f;
    float upsample_normal_sigma = 0.25f;
    std::uint32_t use_edge_aware = 1;
    std::uint32_t pad1 = 0;
    // Seed of the ray directions.
    std::uint32_t frame_index = 0;
    // The buffer is 144 bytes; the kernels read the first 128.
    std::array<std::uint32_t, 22> pad = {};

    bool operator==(const SsgiSettings&) const = default;
};
static_assert(sizeof(SsgiSettings) == 144);

// Settings at creation for a working size of width x height.
SsgiSettings default_ssgi_settings(std::uint32_t width, std::uint32_t height) noexcept;

// The working size of a viewport: itself, or in half resolution half of it
// rounded down and never below 1.
std::array<std::uint32_t, 2> ssgi_working_size(std::uint32_t width, std::uint32_t height, bool half) noexcept;

// The viewer's ssgi- commands as changes of the settings. The step count is
// taken as given (0 turns tracing off); the others clamp what the kernels
// cannot use.
void set_ssgi_steps(SsgiSettings& settings, std::uint32_t steps) noexcept;
void set_ssgi_radius(SsgiSettings& settings, float radius) noexcept;
void set_ssgi_temporal_alpha(SsgiSettings& settings, float alpha) noexcept;
void set_ssgi_temporal_enabled(SsgiSettings& settings, bool enabled) noexcept;
void set_ssgi_edge_aware(SsgiSettings& settings, bool enabled) noexcept;
void set_ssgi_upsample_depth_sigma(SsgiSettings& settings, float sigma) noexcept;
void set_ssgi_upsample_normal_sigma(SsgiSettings& settings, float sigma) noexcept;

}  // namespace qv::render::screen_space
