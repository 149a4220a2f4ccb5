// Reads back the BRDF tile shader's N·L and N·V statistics and logs their
// ranges. Never fails the render: a staging buffer that cannot be had is
// logged as a warning, a failed mapping is ignored.
#pragma once

#include <cstdint>

#include "gpu/webgpu/handles.hpp"

namespace qv::render::offscreen::debug {

// The statistics buffer: four u32 (minimum and maximum N·L, minimum and
// maximum N·V), each a dot product in [0, 1] scaled by 4294967295; untouched
// it holds 4294967295, 0, 4294967295, 0.
inline constexpr std::uint64_t kDebugStatisticsBytes = 16;

void read_debug_dot_products(const gpu::Device& device, const gpu::Queue& queue, const gpu::Buffer& statistics);

}  // namespace qv::render::offscreen::debug
