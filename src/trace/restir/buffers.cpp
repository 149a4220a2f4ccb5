/*
 * Creates the storage buffers of the ReSTIR passes, with a fixed label, element size, usage and
 * starting value for each. There are two ways to make one: buffers that start as zeros are only
 * allocated, while the two G-buffers start from a repeated non-zero element that is built on the
 * host and uploaded. Both ways pass through the same size check first, so an oversized request
 * ends in an error before host or device memory is taken.
 */
#include "trace/restir/buffers.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "gpu/webgpu/device.hpp"

namespace qv::trace::restir::buffers {

namespace {

// CopySrc permits copying the contents out again, for instance to read them back.
constexpr WGPUBufferUsage kStorageCopyBoth = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst;
// Without CopySrc WebGPU rejects a copy out of the buffer, so these can be written and bound but
// not read back by a copy.
constexpr WGPUBufferUsage kStorageCopyDst = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;

// The buffer's byte count, or a Budget error when it overflows or exceeds
// the device's largest buffer, so no host copy of it is ever built.
Result<std::uint64_t> checked_bytes(const gpu::Device& device, std::string_view label, std::uint64_t count,
                                    std::uint64_t element_bytes) {
    auto limits = gpu::device_limits(device);
    if (!limits.ok()) return unexpected(limits.error());
    const std::uint64_t largest = limits->max_buffer_size;
    // Dividing the limit avoids a product that could overflow. With a limit of 268435456 bytes and
    // 16-byte elements, 16777216 elements (4096 x 4096 pixels) pass and one more is refused. The
    // element size must not be zero.
    if (count > largest / element_bytes)
        return unexpected(Error::budget(std::string(label) + " of " + std::to_string(count) + " elements of " +
                                        std::to_string(element_bytes) + " bytes exceeds the device's largest buffer of " +
                                        std::to_string(largest) + " bytes"));
    return count * element_bytes;
}

Result<gpu::resources::TrackedBuffer> create_filled(const gpu::Device& device, std::string_view label, std::uint64_t count,
                                               std::span<const std::uint8_t> element, WGPUBufferUsage usage) {
    auto bytes = checked_bytes(device, label, count, element.size());
    if (!bytes.ok()) return unexpected(bytes.error());
    std::vector<std::uint8_t> contents(static_cast<std::size_t>(*bytes));
    // The total is a whole multiple of the element size, so the last copy ends exactly at the end
    // of the vector.
    for (std::size_t offset = 0; offset < contents.size(); offset += element.size())
        std::memcpy(contents.data() + offset, element.data(), element.size());
    return gpu::resources::tracked_create_buffer_init(device, {std::string(label), contents, usage});
}

template <std::size_t N>
std::array<std::uint8_t, N * 4> words_of(const std::array<float, N>& values) {
    std::array<std::uint8_t, N * 4> bytes{};
    // Copies the floats' bit patterns unchanged, which gives the 32-bit words the shader reads.
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// WebGPU hands out new buffers zeroed, so nothing is built on the host or
// uploaded for them.
Result<gpu::resources::TrackedBuffer> create_zeros(const gpu::Device& device, std::string_view label, std::uint64_t count,
                                              std::size_t element_bytes, WGPUBufferUsage usage) {
    auto bytes = checked_bytes(device, label, count, element_bytes);
    if (!bytes.ok()) return unexpected(bytes.error());
    return gpu::resources::tracked_create_buffer(device, {std::string(label), *bytes, usage});
}

}  // namespace

Result<gpu::resources::TrackedBuffer> create_reservoir_buffer(const gpu::Device& device, std::uint64_t pixels) {
    // Zero pixels still give one Reservoir, because a storage binding cannot be empty.
    return create_zeros(device, "restir-reservoir-buffer", std::max<std::uint64_t>(pixels, 1), sizeof(Reservoir),
                        kStorageCopyBoth);
}

Result<gpu::resources::TrackedBuffer> create_restir_gbuffer(const gpu::Device& device, std::uint64_t pixels) {
    // Each pixel starts as (0, 0, 1, 1): a unit vector along +z and 1 in the fourth component.
    // Zeroed memory would hold a vector of length zero, so this buffer has to be filled.
    return create_filled(device, "restir-gbuffer-nrm-rough", pixels, words_of<4>({0.0f, 0.0f, 1.0f, 1.0f}),
                         kStorageCopyBoth);
}

Result<gpu::resources::TrackedBuffer> create_restir_gbuffer_pos(const gpu::Device& device, std::uint64_t pixels) {
    // Starts at the origin with 1 in the fourth component, which again rules out plain zeroed
    // memory.
    return create_filled(device, "restir-gbuffer-pos", pixels, words_of<4>({0.0f, 0.0f, 0.0f, 1.0f}),
                         kStorageCopyBoth);
}

Result<gpu::resources::TrackedBuffer> create_debug_aov_buffer(const gpu::Device& device, std::uint64_t pixels) {
    // Four 32-bit words a pixel: 1920 x 1080 takes 33177600 bytes.
    return create_zeros(device, "restir-debug-aov-buffer", pixels, 16, kStorageCopyBoth);
}

Result<gpu::resources::TrackedBuffer> create_diag_flags_buffer(const gpu::Device& device, std::uint64_t pixels) {
    // One 32-bit word a pixel, all bits clear at the start.
    return create_zeros(device, "restir-diag-flags-buffer", pixels, 4, kStorageCopyDst);
}

Result<gpu::resources::TrackedBuffer> empty_light_probs_buffer(const gpu::Device& device) {
    // A single zeroed 64-byte element, enough to fill the binding while there are no light data to
    // put in it.
    return create_zeros(device, "restir-light-probs-buffer", 1, 64, kStorageCopyDst);
}

Result<gpu::resources::TrackedBuffer> empty_alias_entries_buffer(const gpu::Device& device) {
    return create_zeros(device, "restir-alias-entries-buffer", 1, 64, kStorageCopyDst);
}

Result<gpu::resources::TrackedBuffer> empty_light_samples_buffer(const gpu::Device& device) {
    // Takes its size from the LightSample record, so it follows any change to that struct.
    return create_zeros(device, "restir-light-samples-buffer", 1, sizeof(LightSample), kStorageCopyDst);
}

}  // namespace qv::trace::restir::buffers
