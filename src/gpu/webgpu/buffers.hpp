// Buffers from plain descriptions, their first contents, and queue writes into
// buffers and textures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::gpu {

// "To the end of the buffer" for sizes of bindings, copies and clears.
inline constexpr std::uint64_t kWholeSize = ~std::uint64_t{0};

struct BufferSpec {
    std::string label;
    std::uint64_t size = 0;
    WGPUBufferUsage usage = WGPUBufferUsage_None;
    // Mapped for writing when created (the size must be a multiple of 4).
    bool mapped_at_creation = false;
};

// Common buffers: uniforms and storage the queue writes into, and the
// staging buffer a copy lands in to be mapped and read.
BufferSpec uniform_buffer(std::string label, std::uint64_t size);
BufferSpec storage_buffer(std::string label, std::uint64_t size, WGPUBufferUsage extra_usage = WGPUBufferUsage_None);
BufferSpec readback_buffer(std::string label, std::uint64_t size);

// A buffer made with its first contents.
struct BufferInitSpec {
    std::string label;
    std::span<const std::uint8_t> contents;
    WGPUBufferUsage usage = WGPUBufferUsage_None;
};

// The bytes a buffer made from `contents_size` bytes has: at least 4 and a
// whole number of 4-byte words, as mapping at creation needs.
std::uint64_t padded_init_size(std::uint64_t contents_size) noexcept;

// No usage, or a map usage combined with anything but the copy in its
// direction (MapRead with CopyDst, MapWrite with CopySrc), or a mapped
// creation whose size is not a multiple of 4 is refused (InvalidArgument).
Result<void> validate_buffer_spec(const BufferSpec& spec);

// Validates the description, then creates the buffer; what the device refuses (a
// size beyond its limits) is a Render error with the device's text.
Result<Buffer> create_buffer(const Device& device, const BufferSpec& spec);
// padded_init_size(contents) bytes holding the contents, then zeros.
Result<Buffer> create_buffer_init(const Device& device, const BufferInitSpec& spec);

std::uint64_t buffer_size(const Buffer& buffer);

// Copies `bytes` to the start of a buffer created mapped (and still mapped),
// zero-filling the rest of its `size` bytes, then unmaps it. A buffer that
// gives no mapped range, or bytes longer than `size`, is a Render error and
// the buffer is unmapped all the same.
Result<void> fill_mapped_and_unmap(const Buffer& buffer, std::uint64_t size, std::span<const std::uint8_t> bytes);

// The bytes of a trivially copyable value or of a contiguous range of them.
template <class T>
std::span<const std::uint8_t> bytes_of(const T& value) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)};
}
template <class T>
std::span<const std::uint8_t> bytes_of(std::span<const T> values) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

// Queue writes: they happen in queue order, before any later submission.
// WebGPU wants the offset and the byte count to be multiples of 4; what the
// device refuses goes to its error handling, as for every queued operation.
void write_buffer(const Queue& queue, const Buffer& buffer, std::uint64_t offset,
                  std::span<const std::uint8_t> bytes);
template <class T>
void write_value(const Queue& queue, const Buffer& buffer, const T& value, std::uint64_t offset = 0) {
    write_buffer(queue, buffer, offset, bytes_of(value));
}

// One mip level of a texture from an origin: layers (or depth slices) are z.
struct TextureRegion {
    Texture texture;
    std::uint32_t mip_level = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
    WGPUTextureAspect aspect = WGPUTextureAspect_All;
};

// Where texel rows sit in linear memory: queue writes take any row pitch,
// copies in command encoders a multiple of 256 bytes.
struct TexelLayout {
    std::uint64_t offset = 0;
    std::uint32_t bytes_per_row = 0;
    std::uint32_t rows_per_image = 0;
};

// Writes `size` texels (rows of `layout.bytes_per_row`) into the region.
void write_texture(const Queue& queue, const TextureRegion& destination, std::span<const std::uint8_t> bytes,
                   const TexelLayout& layout, const Extent3D& size);

}  // namespace qv::gpu
