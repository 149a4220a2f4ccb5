// Pixels read back from an 8-bit colour target, put the way PNG files and
// callers take them: RGBA byte order (BGRA targets swapped) and opaque.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/webgpu/handles.hpp"

namespace qv::viewer {

void to_opaque_rgba(std::vector<std::uint8_t>& pixels, WGPUTextureFormat format);

}  // namespace qv::viewer
