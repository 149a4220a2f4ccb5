// The instance buffers of the vector renderers. A request that outgrows the
// buffer makes a new one of twice the request, at least 1024 records, whose
// records past the request repeat the first; a request that fits is written
// in place with one queue write, so uploads of similar sizes allocate
// nothing. The draw count is never kept: every draw names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::render::vector {

inline constexpr std::uint64_t kMinInstanceCapacity = 1024;

// The capacity a buffer grown for `count` records gets: twice the count,
// at least 1024, but no more records than the device's largest buffer
// holds; none when even `count` records exceed it.
std::optional<std::uint64_t> grown_instance_capacity(std::uint64_t count, std::uint64_t max_records) noexcept;
// The same rule with another least capacity.
std::optional<std::uint64_t> grown_capacity(std::uint64_t count, std::uint64_t minimum,
                                            std::uint64_t max_records) noexcept;

class InstanceBuffer {
public:
    explicit InstanceBuffer(std::string label, std::size_t record_size)
        : label_(std::move(label)), record_size_(record_size) {}

    // `records` holds whole records; none leaves the buffer as it was. More
    // records than the device's largest buffer holds are a Budget error
    // before anything is allocated; a refused creation is returned. Either
    // way the old buffer and capacity stay.
    Result<void> upload(const gpu::Device& device, const gpu::Queue& queue, std::span<const std::uint8_t> records);

    std::uint64_t capacity() const noexcept { return capacity_; }
    // Null until the first upload of at least one record.
    const gpu::Buffer* buffer() const noexcept { return buffer_ ? &buffer_->buffer() : nullptr; }

private:
    std::string label_;
    std::size_t record_size_;
    std::optional<gpu::resources::TrackedBuffer> buffer_;
    std::uint64_t capacity_ = 0;
};

}  // namespace qv::render::vector
