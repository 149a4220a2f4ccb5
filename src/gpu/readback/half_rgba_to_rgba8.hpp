// The host side of reading an RGBA16Float render target back as an 8-bit
// image: the copy buffer's row pitch, and the conversion of its padded rows
// into tight RGBA8 rows. Each colour channel is clamped to [0, 1], scaled
// by 255 and rounded half up (NaN gives 0); alpha is always 255, since the
// kernels that write these targets leave their alpha undefined.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::gpu::readback {

// Bytes per row of the copy: width x 8 rounded up to a multiple of 256.
std::uint64_t half_rgba_row_pitch(std::uint32_t width) noexcept;

// One channel's byte from its half-float bits.
std::uint8_t half_channel_to_byte(std::uint16_t half) noexcept;

// `padded` holds `height` rows of half_rgba_row_pitch(width) bytes (the last
// row may end after its pixels); the result is width x height x 4 bytes,
// top row first, without padding. A buffer too short for the image is a
// Readback error naming both sizes.
Result<std::vector<std::uint8_t>> half_rgba_rows_to_rgba8(std::span<const std::uint8_t> padded, std::uint32_t width,
                                                          std::uint32_t height);

}  // namespace qv::gpu::readback
