// What the ambient-occlusion buffers grid shows and measures on the CPU:
// the fixed noise added to the raw occlusion tile (so that the grid shows
// how much the blur and the temporal resolve take out even where the raw
// occlusion is smooth), and the three measures taken from the GTAO row.
#pragma once

#include <cstdint>
#include <span>

namespace qv::viewer::capture {

// The offset, in -36 .. 12, that pixel (x, y) of the raw tile of `technique`
// receives: v = ((x * 73856093) ^ (y * 19349663) ^ technique) * 1664525 +
// 1013904223 in wrapping 32-bit arithmetic, s its top byte as a signed
// byte, offset (s rem 25) - 12 with the remainder truncated toward zero.
std::int32_t ao_grid_noise_offset(std::uint32_t x, std::uint32_t y, std::uint32_t technique) noexcept;

// Adds each pixel's offset to its R, G and B (clamped to 0 .. 255), alpha
// unchanged; nothing for an image of no area or one holding fewer than
// width x height pixels.
void add_ao_grid_noise(std::span<std::uint8_t> image, std::uint32_t width, std::uint32_t height,
                       std::uint32_t technique) noexcept;

struct AoGridMeasures {
    float center_ao_mean = 0.0f;
    float corner_ao_mean = 0.0f;
    float blur_gradient_reduction = 0.0f;
};

// Over tiles of width x height: the mean luma of the resolved tile in a
// box a tenth of each side, centred (corner at w/2 - w/20, h/2 - h/20), and
// in one at the top-left corner; and 1 - E(blurred) / E(raw) of the gradient
// energies, clamped to 0 .. 1, or 0 when the raw tile's energy is at most
// 0.000001.
AoGridMeasures ao_grid_measures(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> blurred,
                                std::span<const std::uint8_t> resolved, std::uint32_t width, std::uint32_t height);

// The GTAO kernel's direction count the report gives for `num_samples`
// samples: max(num_samples / 4, 1) for GTAO (technique 1), 0 for SSAO.
std::uint32_t reported_ao_directions(std::uint32_t num_samples, std::uint32_t technique) noexcept;

}  // namespace qv::viewer::capture
