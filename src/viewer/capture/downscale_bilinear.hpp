// Bilinear resampling of an RGBA8 image to another size (down or up), with
// pixel centres at half-integer positions and the edges clamped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::viewer::capture {

// `source` holds sw x sh x 4 bytes (a shorter buffer is a caller error).
// A target of no area gives an empty buffer, the source size a copy.
std::vector<std::uint8_t> downscale_rgba8_bilinear(std::span<const std::uint8_t> source, std::uint32_t sw,
                                                   std::uint32_t sh, std::uint32_t tw, std::uint32_t th);

}  // namespace qv::viewer::capture
