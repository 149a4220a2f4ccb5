// A buffer the scene fills once with one queue write.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::scene {

// `usage` plus copy-destination. Empty contents still get a 4-byte buffer,
// so that an empty mesh or placement list can be kept and bound (it is
// drawn as nothing).
Result<gpu::resources::TrackedBuffer> filled_buffer(const gpu::Device& device, const gpu::Queue& queue, const char* label,
                                               std::span<const std::uint8_t> bytes, WGPUBufferUsage usage);

}  // namespace qv::scene
