// The numbers the reflection captures take from their images and from the
// reflection renderer's textures: the CIE 1976 colour difference of two
// sRGB8 colours, what the rays that missed show, and the hit rate, march
// length and mean byte difference of a capture.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qv::viewer::capture {

// The CIE 1976 difference (D65 white) of two sRGB8 colours, in single
// precision: each decoded from sRGB, then rgb_to_lab. Black against white
// is 100.
float srgb8_delta_e(const std::array<std::uint8_t, 3>& a, const std::array<std::uint8_t, 3>& b) noexcept;

struct MissMetrics {
    // The smallest filtered channel over the missed pixels (a NaN channel
    // passed over); 0 when nothing missed.
    float min_rgb_miss = 0.0f;
    // The largest colour difference of the two images over the missed
    // pixels present in both; 0 when nothing missed.
    float max_delta_e_miss = 0.0f;
};

// Over `pixels` pixels in row order: `hit` and `filtered` are four floats a
// pixel (the hit mask in the hit texture's alpha; a pixel hits when it is
// 0.5 or more, NaN counting as a hit), the two images four bytes a pixel.
MissMetrics miss_metrics(std::span<const float> hit, std::span<const float> filtered,
                         std::span<const std::uint8_t> reflection, std::span<const std::uint8_t> reference,
                         std::size_t pixels);

// hits / rays and steps / rays, both 0 without rays.
float hit_rate(std::uint32_t hits, std::uint32_t rays) noexcept;
float average_steps(std::uint32_t steps, std::uint32_t rays) noexcept;

// The mean absolute difference of all bytes (alpha included); 0 when the
// buffers differ in length or are empty.
float mean_abs_byte_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

}  // namespace qv::viewer::capture
