// The 8-bit readback of an Rgba16Float colour texture that the path-traced
// Python renders end with: rows copied with a 256-byte aligned pitch, mapped,
// and each channel clamped to [0, 1], scaled by 255 and rounded (NaN 0),
// alpha 255, tightly packed, top row first.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::trace::hybrid {

// width × 8 bytes rounded up to a multiple of 256; a row that would not
// fit 32 bits is Readback "Padded texture row exceeds u32".
Result<std::uint32_t> rgba16f_copy_pitch(std::uint32_t width);

// Maps the first pitch × height bytes of `read` (which holds the copied
// rows) after the device went idle and converts them. A mapping that never
// answers is Readback "map_async channel closed", a refused one Readback
// "MapAsync failed: " and its status and text.
Result<std::vector<std::uint8_t>> map_rgba16f_rows_as_rgba8(const gpu::Device& device, const gpu::Buffer& read,
                                                            std::uint32_t pitch, std::uint32_t width,
                                                            std::uint32_t height);

}  // namespace qv::trace::hybrid
