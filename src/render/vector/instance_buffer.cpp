#include "render/vector/instance_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/webgpu/buffers.hpp"

namespace qv::vector_render {

std::uint64_t grown_instance_capacity(std::uint64_t count) noexcept {
    return std::max(kMinInstanceCapacity, count * 2);
}

Result<void> InstanceBuffer::upload(const gpu::Device& device, const gpu::Queue& queue,
                                    std::span<const std::uint8_t> records) {
    const std::uint64_t count = records.size() / record_size_;
    if (count == 0) return {};
    if (buffer_ && count <= capacity_) {
        gpu::write_buffer(queue, buffer_->buffer(), 0, records.first(count * record_size_));
        return {};
    }
    const std::uint64_t capacity = grown_instance_capacity(count);
    std::vector<std::uint8_t> image(capacity * record_size_);
    std::memcpy(image.data(), records.data(), count * record_size_);
    // The unused records repeat the first, so an over-long draw shows a real
    // record rather than zeros.
    for (std::uint64_t i = count; i < capacity; ++i)
        std::memcpy(image.data() + i * record_size_, records.data(), record_size_);
    auto made = resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{.label = label_,
                                    .contents = image,
                                    .usage = WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst});
    if (!made) return unexpected(std::move(made).error());
    buffer_ = std::move(*made);
    capacity_ = capacity;
    return {};
}

}  // namespace qv::vector_render
