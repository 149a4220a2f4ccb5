// The water mask: one byte per texel, row by row, above 127 meaning water.
// Checked on the CPU before any texture is made for it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/core/error.hpp"

namespace qv::render::water_surface {

// InvalidArgument "mask data must be width*height bytes" when the byte count
// is not width × height, and "mask width and height must be at least 1" for
// an empty side (no texture can hold it).
Result<void> check_water_mask(std::uint32_t width, std::uint32_t height, std::size_t byte_count);

}  // namespace qv::render::water_surface
