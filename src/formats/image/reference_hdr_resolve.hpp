// Bringing a linear HDR reference image to the 8-bit sRGB form of a raster
// frame, so the two can be compared byte for byte: a fixed Reinhard curve,
// then the sRGB transfer function. Alpha is not read; every pixel is opaque.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::formats::image {

// Four floats a pixel (R, G, B, A) in, four bytes a pixel out. A trailing
// group of fewer than four floats is dropped rather than guessed at.
std::vector<std::uint8_t> resolve_reference_hdr_to_rgba8(std::span<const float> rgba);

}  // namespace qv::formats::image
