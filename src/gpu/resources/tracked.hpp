// Tracked creation of GPU buffers and textures: every allocation is booked in
// the allocation ledger and the memory registry (foundation/memory/ledger.hpp) and the
// booking is reversed when the tracked object is dropped. The descriptions are the
// GPU layer's own (gpu/webgpu/buffers.hpp, gpu/webgpu/textures.hpp). A buffer is booked
// before it is created, so a refused host-visible buffer is never made; a
// texture is booked once the device has accepted it, never refused by the
// books.
#pragma once

#include <cstdint>
#include <source_location>
#include <utility>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/textures.hpp"
#include "foundation/memory/ledger.hpp"

namespace qv::gpu::resources {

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
    const foundation::memory::ResourceHandle& booking() const noexcept { return booking_; }

private:
    friend class TrackedCreation;
    TrackedBuffer(foundation::memory::ResourceHandle booking, gpu::Buffer buffer, std::uint64_t size, WGPUBufferUsage usage)
        : booking_(std::move(booking)), buffer_(std::move(buffer)), size_(size), usage_(usage) {}

    foundation::memory::ResourceHandle booking_;  // declared first, so destroyed last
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
        spec_ = std::move(other.spec_);
        return *this;
    }

    const gpu::Texture& texture() const noexcept { return texture_; }
    const foundation::memory::ResourceHandle& booking() const noexcept { return booking_; }
    const gpu::TextureSpec& spec() const noexcept { return spec_; }
    const gpu::Extent3D& size() const noexcept { return spec_.size; }
    WGPUTextureFormat format() const noexcept { return spec_.format; }
    WGPUTextureDimension dimension() const noexcept { return spec_.dimension; }
    WGPUTextureUsage usage() const noexcept { return spec_.usage; }
    std::uint32_t mip_level_count() const noexcept { return spec_.mip_levels; }
    std::uint32_t sample_count() const noexcept { return spec_.samples; }

    // The default view over the whole texture.
    gpu::TextureView create_view() const;
    // A view as gpu::create_view makes it.
    Result<gpu::TextureView> create_view(const gpu::TextureViewSpec& spec) const;

private:
    friend class TrackedCreation;
    TrackedTexture(foundation::memory::ResourceHandle booking, gpu::Texture texture, gpu::TextureSpec spec)
        : booking_(std::move(booking)), texture_(std::move(texture)), spec_(std::move(spec)) {}

    foundation::memory::ResourceHandle booking_;  // declared first, so destroyed last
    gpu::Texture texture_;
    gpu::TextureSpec spec_;
};

// Ledger label: the description's label, else the calling source line. A refused
// booking (Budget error) creates nothing; a refused description or creation
// (gpu::create_buffer's errors) books nothing.
Result<TrackedBuffer> tracked_create_buffer(const gpu::Device& device, const gpu::BufferSpec& spec,
                                            std::source_location location = std::source_location::current());

// Books and creates gpu::padded_init_size(contents) bytes holding the contents.
Result<TrackedBuffer> tracked_create_buffer_init(const gpu::Device& device, const gpu::BufferInitSpec& spec,
                                                 std::source_location location = std::source_location::current());

// gpu::create_texture's errors book nothing.
Result<TrackedTexture> tracked_create_texture(const gpu::Device& device, const gpu::TextureSpec& spec,
                                              std::source_location location = std::source_location::current());

// Books a texture created elsewhere as one 2D level, layer and sample.
foundation::memory::ResourceHandle register_texture(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                                        std::source_location location = std::source_location::current());

}  // namespace qv::gpu::resources
