/*
 * Creates a tracked buffer sized for the given bytes and fills it through the queue.
 */
#include "scene/raster/gpu/filled_buffer.hpp"

#include <algorithm>

#include "gpu/webgpu/buffers.hpp"

namespace qv::scene {

Result<gpu::resources::TrackedBuffer> filled_buffer(const gpu::Device& device, const gpu::Queue& queue, const char* label,
                                               std::span<const std::uint8_t> bytes, WGPUBufferUsage usage) {
    // Rounds up to a multiple of four with a minimum of four: 5 bytes give 8, 8 stay 8, and 0 give
    // 4.
    const std::uint64_t size = std::max<std::uint64_t>((bytes.size() + 3) / 4 * 4, 4);
    auto buffer = gpu::resources::tracked_create_buffer(device, {label, size, usage | WGPUBufferUsage_CopyDst});
    if (!buffer) return unexpected(buffer.error());
    if (!bytes.empty()) gpu::write_buffer(queue, buffer->buffer(), 0, bytes);
    return buffer;
}

}  // namespace qv::scene
