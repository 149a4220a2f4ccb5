#include "render/vector/instance_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"

namespace qv::render::vector {

std::optional<std::uint64_t> grown_capacity(std::uint64_t count, std::uint64_t minimum,
                                            std::uint64_t max_records) noexcept {
    if (count > max_records) return std::nullopt;
    return std::min(std::max(minimum, count * 2), max_records);
}

std::optional<std::uint64_t> grown_instance_capacity(std::uint64_t count, std::uint64_t max_records) noexcept {
    return grown_capacity(count, kMinInstanceCapacity, max_records);
}

Result<void> InstanceBuffer::upload(const gpu::Device& device, const gpu::Queue& queue,
                                    std::span<const std::uint8_t> records) {
    const std::uint64_t count = records.size() / record_size_;
    if (count == 0) return {};
    if (buffer_ && count <= capacity_) {
        gpu::write_buffer(queue, buffer_->buffer(), 0, records.first(count * record_size_));
        return {};
    }
    auto limits = gpu::device_limits(device);
    QV_TRY(limits);
    const std::uint64_t max_records = limits->max_buffer_size / record_size_;
    const std::optional<std::uint64_t> grown = grown_instance_capacity(count, max_records);
    if (!grown)
        return unexpected(Error::budget(label_ + " of " + std::to_string(count) + " records exceeds the device's " +
                                        "largest buffer of " + std::to_string(limits->max_buffer_size) + " bytes"));
    const std::uint64_t capacity = *grown;
    std::vector<std::uint8_t> image(capacity * record_size_);
    std::memcpy(image.data(), records.data(), count * record_size_);
    // The unused records repeat the first, so an over-long draw shows a real
    // record rather than zeros.
    for (std::uint64_t i = count; i < capacity; ++i)
        std::memcpy(image.data() + i * record_size_, records.data(), record_size_);
    auto made = gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{.label = label_,
                                    .contents = image,
                                    .usage = WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst});
    if (!made) return unexpected(std::move(made).error());
    buffer_ = std::move(*made);
    capacity_ = capacity;
    return {};
}

}  // namespace qv::render::vector
