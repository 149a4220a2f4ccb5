/*
 * Creates buffers from plain specs and moves bytes into buffers and textures. Every creation
 * passes through create_buffer, which validates the spec before it asks the device. First contents
 * are written through a mapping made at creation, which has to be unmapped before the queue may
 * use the buffer. Later writes go through the queue and report nothing to the caller.
 */
#include "gpu/webgpu/buffers.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "gpu/webgpu/checked.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"

namespace qv::gpu {

BufferSpec uniform_buffer(std::string label, std::uint64_t size) {
    return BufferSpec{std::move(label), size, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, false};
}

BufferSpec storage_buffer(std::string label, std::uint64_t size, WGPUBufferUsage extra_usage) {
    return BufferSpec{std::move(label), size, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | extra_usage, false};
}

BufferSpec readback_buffer(std::string label, std::uint64_t size) {
    return BufferSpec{std::move(label), size, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, false};
}

std::uint64_t padded_init_size(std::uint64_t contents_size) noexcept {
    // Rounds up to a multiple of 4: 5 bytes give 8 / 4 * 4 = 8, and 8 bytes give 11 / 4 * 4 = 8.
    // Zero bytes would stay 0, so the maximum lifts them to 4.
    return std::max<std::uint64_t>(4, (contents_size + 3) / 4 * 4);
}

Result<void> validate_buffer_spec(const BufferSpec& spec) {
    const auto refuse = [&](const std::string& reason) {
        return unexpected(Error::invalid_argument(object_name("buffer", spec.label) + " " + reason));
    };
    if (spec.usage == WGPUBufferUsage_None) return refuse("needs at least one usage");
    const WGPUBufferUsage usage = spec.usage;
    // The mask leaves whatever is set besides the two allowed bits. MapRead with CopyDst leaves 0
    // and passes; MapRead with MapWrite leaves MapWrite and is refused here, before the next
    // check.
    if ((usage & WGPUBufferUsage_MapRead) != 0 && (usage & ~(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst)) != 0)
        return refuse("is mapped for reading, so its only other usage may be CopyDst");
    if ((usage & WGPUBufferUsage_MapWrite) != 0 && (usage & ~(WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc)) != 0)
        return refuse("is mapped for writing, so its only other usage may be CopySrc");
    if (spec.mapped_at_creation && spec.size % 4 != 0)
        return refuse("is mapped at creation, so its size must be a multiple of 4, not " + std::to_string(spec.size));
    return {};
}

Result<Buffer> create_buffer(const Device& device, const BufferSpec& spec) {
    QV_TRY(validate_buffer_spec(spec));
    WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
    descriptor.label = to_wgpu_label(spec.label);
    descriptor.usage = spec.usage;
    descriptor.size = spec.size;
    descriptor.mappedAtCreation = spec.mapped_at_creation ? WGPU_TRUE : WGPU_FALSE;
    return create_checked(device, "buffer", spec.label, [&] {
        return Buffer(loaded_api().wgpuDeviceCreateBuffer(device.get(), &descriptor));
    });
}

Result<Buffer> create_buffer_init(const Device& device, const BufferInitSpec& spec) {
    // The padded size is what lets the mapped creation below pass the multiple-of-4 check for
    // contents of any length.
    const std::uint64_t size = padded_init_size(spec.contents.size());
    auto buffer = create_buffer(device, BufferSpec{spec.label, size, spec.usage, true});
    QV_TRY(buffer);
    const Api& a = loaded_api();
    void* mapped = a.wgpuBufferGetMappedRange(buffer->get(), 0, size);
    if (mapped == nullptr)
        return unexpected(Error::render("creating " + object_name("buffer", spec.label) + " failed: it was not mapped"));
    // The padding needs no write, as WebGPU hands out new buffers zeroed: 10 bytes of contents
    // make a 12-byte buffer whose last two bytes stay 0. Empty contents may have a null pointer,
    // which memcpy must not be given even for zero bytes.
    if (!spec.contents.empty()) std::memcpy(mapped, spec.contents.data(), spec.contents.size());
    a.wgpuBufferUnmap(buffer->get());
    return buffer;
}

Result<void> fill_mapped_and_unmap(const Buffer& buffer, std::uint64_t size, std::span<const std::uint8_t> bytes) {
    const Api& a = loaded_api();
    // Must come before the copy, and it also keeps size - bytes.size() below from wrapping around
    // to a huge length.
    if (bytes.size() > size) {
        a.wgpuBufferUnmap(buffer.get());
        return unexpected(Error::render("mapped buffer holds " + std::to_string(size) + " bytes, " +
                                        std::to_string(bytes.size()) + " were to be written"));
    }
    // The range starts at offset 0 and covers the caller's size, which therefore must not exceed
    // the buffer's real one.
    void* mapped = a.wgpuBufferGetMappedRange(buffer.get(), 0, size);
    if (mapped == nullptr) {
        a.wgpuBufferUnmap(buffer.get());
        return unexpected(Error::render("buffer was not mapped for writing"));
    }
    if (!bytes.empty()) std::memcpy(mapped, bytes.data(), bytes.size());
    // With size 16 and 10 bytes given, this clears 6 bytes from offset 10; when the bytes fill the
    // buffer, the length is 0.
    std::memset(static_cast<std::uint8_t*>(mapped) + bytes.size(), 0, size - bytes.size());
    a.wgpuBufferUnmap(buffer.get());
    return {};
}

std::uint64_t buffer_size(const Buffer& buffer) { return loaded_api().wgpuBufferGetSize(buffer.get()); }

void write_buffer(const Queue& queue, const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // Nothing is queued for an empty span, so callers need not check for one.
    if (bytes.empty()) return;
    loaded_api().wgpuQueueWriteBuffer(queue.get(), buffer.get(), offset, bytes.data(), bytes.size());
}

void write_texture(const Queue& queue, const TextureRegion& destination, std::span<const std::uint8_t> bytes,
                   const TexelLayout& layout, const Extent3D& size) {
    WGPUTexelCopyTextureInfo target = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    target.texture = destination.texture.get();
    target.mipLevel = destination.mip_level;
    target.origin = {destination.x, destination.y, destination.z};
    target.aspect = destination.aspect;
    WGPUTexelCopyBufferLayout source = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
    // This offset counts into the bytes passed in; the place in the texture is set by the origin
    // above.
    source.offset = layout.offset;
    source.bytesPerRow = layout.bytes_per_row;
    // Tells where the next layer or depth slice starts in the bytes: with 256 bytes per row and 4
    // rows per image, 1024 bytes after the previous one.
    source.rowsPerImage = layout.rows_per_image;
    const WGPUExtent3D extent{size.width, size.height, size.depth_or_layers};
    loaded_api().wgpuQueueWriteTexture(queue.get(), &target, bytes.data(), bytes.size(), &source, &extent);
}

}  // namespace qv::gpu
