// An HDR image handed over from Python for the GPU: the checks of its shape
// against the requested size, its texels as RGBA floats (alpha 1 for RGB
// input), and the half-float bytes the Rgba16Float texture is written with.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::terrain::offline {

// In this order: three dimensions ("data must be a 3D float32 array"), the
// size (width, height) equal to (columns, rows) ("size (480, 640) does not
// match data shape (640, 480)"), 3 or 4 channels ("data must have 3 or 4
// channels"). All are InvalidArgument.
Result<void> check_hdr_upload_shape(std::span<const std::int64_t> shape, std::uint32_t width, std::uint32_t height);

// Row-major (rows, columns, channels) floats to RGBA; three channels get
// alpha 1. The shape must have passed the check.
std::vector<float> hdr_rgba_texels(std::span<const float> row_major, std::uint32_t rows, std::uint32_t columns,
                                   std::uint32_t channels);

// Every float as IEEE binary16, little-endian: nearest, ties to even;
// beyond the half range an infinity of the same sign; NaN stays NaN.
std::vector<std::uint8_t> half_float_bytes(std::span<const float> values);

}  // namespace qv::terrain::offline
