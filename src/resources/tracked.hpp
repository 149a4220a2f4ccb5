// Tracked creation of GPU buffers and textures: every allocation is booked in
// the allocation ledger and the memory registry (memory/ledger.hpp) and the
// booking is reversed when the tracked object is dropped. A buffer is booked
// before it is created, so a refused host-visible buffer is never made; a
// texture is booked right after creation and never refused.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "gpu/buffers.hpp"
#include "gpu/handles.hpp"
#include "gpu/textures.hpp"
#include "memory/ledger.hpp"

namespace qv::resources {

// MAP_READ or MAP_WRITE: the buffer counts against the host-visible budget.
bool is_host_visible(WGPUBufferUsage usage) noexcept;

// A buffer with its booking. Not copyable; holders that share one wrap it in
// a shared pointer. The buffer is released before its booking.
class TrackedBuffer {
public:
    TrackedBuffer(TrackedBuffer&&) noexcept = default;
    // Releases the old buffer before its booking, as destruction does.
    TrackedBuffer& operator=(TrackedBuffer&& other) noexcept {
        buffer_ = std::move(other.buffer_);
        booking_ = std::move(other.booking_);
        size_ = other.size_;
        usage_ = other.usage_;
        return *this;
    }

    const gpu::Buffer& buffer() const noexcept { return buffer_; }
    std::uint64_t size() const noexcept { return size_; }
    WGPUBufferUsage usage() const noexcept { return usage_; }
    const memory::ResourceHandle& booking() const noexcept { return booking_; }

private:
    friend RenderResult<TrackedBuffer> make_tracked_buffer(const gpu::Device&, const WGPUBufferDescriptor&,
                                                           std::span<const std::uint8_t>, memory::ResourceHandle);
    TrackedBuffer(memory::ResourceHandle booking, gpu::Buffer buffer, std::uint64_t size, WGPUBufferUsage usage)
        : booking_(std::move(booking)), buffer_(std::move(buffer)), size_(size), usage_(usage) {}

    memory::ResourceHandle booking_;  // declared first, so destroyed last
    gpu::Buffer buffer_;
    std::uint64_t size_;
    WGPUBufferUsage usage_;
};

// A texture with its booking; the same rules as TrackedBuffer.
class TrackedTexture {
public:
    TrackedTexture(TrackedTexture&&) noexcept = default;
    // Releases the old texture before its booking, as destruction does.
    TrackedTexture& operator=(TrackedTexture&& other) noexcept {
        texture_ = std::move(other.texture_);
        booking_ = std::move(other.booking_);
        size_ = other.size_;
        format_ = other.format_;
        dimension_ = other.dimension_;
        usage_ = other.usage_;
        mip_level_count_ = other.mip_level_count_;
        sample_count_ = other.sample_count_;
        return *this;
    }

    const gpu::Texture& texture() const noexcept { return texture_; }
    const memory::ResourceHandle& booking() const noexcept { return booking_; }
    WGPUExtent3D size() const noexcept { return size_; }
    WGPUTextureFormat format() const noexcept { return format_; }
    WGPUTextureDimension dimension() const noexcept { return dimension_; }
    WGPUTextureUsage usage() const noexcept { return usage_; }
    std::uint32_t mip_level_count() const noexcept { return mip_level_count_; }
    std::uint32_t sample_count() const noexcept { return sample_count_; }

    // The default view over the whole texture.
    gpu::TextureView create_view() const;

private:
    friend TrackedTexture tracked_create_texture(const gpu::Device&, const WGPUTextureDescriptor&,
                                                 std::source_location);
    TrackedTexture(memory::ResourceHandle booking, gpu::Texture texture, const WGPUTextureDescriptor& descriptor);

    memory::ResourceHandle booking_;  // declared first, so destroyed last
    gpu::Texture texture_;
    WGPUExtent3D size_;
    WGPUTextureFormat format_;
    WGPUTextureDimension dimension_;
    WGPUTextureUsage usage_;
    std::uint32_t mip_level_count_;
    std::uint32_t sample_count_;
};

// A buffer made with its first contents.
struct BufferInitDescriptor {
    std::optional<std::string_view> label;
    std::span<const std::uint8_t> contents;
    WGPUBufferUsage usage = WGPUBufferUsage_None;
};

// Ledger label: the descriptor's label, else the calling source line. A
// refused booking (Budget error) creates nothing. Errors the device reports
// for the creation itself go to its error scopes and handler.
RenderResult<TrackedBuffer> tracked_create_buffer(
    const gpu::Device& device, const WGPUBufferDescriptor& descriptor,
    std::source_location location = std::source_location::current());

// Books and creates max(4, contents rounded up to a multiple of 4) bytes.
RenderResult<TrackedBuffer> tracked_create_buffer_init(
    const gpu::Device& device, const BufferInitDescriptor& descriptor,
    std::source_location location = std::source_location::current());

TrackedTexture tracked_create_texture(const gpu::Device& device, const WGPUTextureDescriptor& descriptor,
                                      std::source_location location = std::source_location::current());

// The same from the GPU layer's plain specs. The spec is checked first
// (InvalidArgument); a texture the device refuses is a Render error with the
// device's text, and nothing stays booked for it.
RenderResult<TrackedBuffer> tracked_create_buffer(
    const gpu::Device& device, const gpu::BufferSpec& spec,
    std::source_location location = std::source_location::current());
RenderResult<TrackedBuffer> tracked_create_buffer_init(
    const gpu::Device& device, const gpu::BufferInitSpec& spec,
    std::source_location location = std::source_location::current());
Result<TrackedTexture> tracked_create_texture(const gpu::Device& device, const gpu::TextureSpec& spec,
                                              std::source_location location = std::source_location::current());

// Books a texture created elsewhere as one 2D level, layer and sample.
memory::ResourceHandle register_texture(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                                        std::source_location location = std::source_location::current());

}  // namespace qv::resources
