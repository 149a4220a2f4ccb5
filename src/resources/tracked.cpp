/*
 * Creates buffers and textures together with their ledger bookings. The overloads taking plain
 * specs validate them, translate them into WebGPU descriptors and hand over to the descriptor
 * overloads, which do the booking and creation. Both buffer routes end in make_tracked_buffer,
 * which receives a booking that has already been granted. The source location is passed down
 * through each layer, so that the ledger names the outside caller rather than a line in here.
 */
#include "resources/tracked.hpp"

#include <cstring>
#include <string>

#include "gpu/sync.hpp"
#include "gpu/wgpu_strings.hpp"
#include "resources/texture_size.hpp"

namespace qv::resources {
namespace {

// The descriptor's label when it has one (a null view means none).
std::string ledger_label(WGPUStringView label, const std::string& caller) {
    return label.data != nullptr ? gpu::to_string(label) : caller;
}

}  // namespace

bool is_host_visible(WGPUBufferUsage usage) noexcept {
    return (usage & (WGPUBufferUsage_MapRead | WGPUBufferUsage_MapWrite)) != 0;
}

// The contents must fit in descriptor.size, as the copy does not check it: one caller passes none
// and the other a size padded upwards. The booking is taken by value and moves into the result, so
// it lives as long as the buffer.
RenderResult<TrackedBuffer> make_tracked_buffer(const gpu::Device& device, const WGPUBufferDescriptor& descriptor,
                                                std::span<const std::uint8_t> contents,
                                                memory::ResourceHandle booking) {
    const gpu::Api& a = gpu::loaded_api();
    gpu::Buffer buffer(a.wgpuDeviceCreateBuffer(device.get(), &descriptor));
    if (descriptor.mappedAtCreation && buffer) {
        // A buffer the device refused has no mapped range; its error has
        // already gone to the device's error handling.
        if (void* mapped = a.wgpuBufferGetMappedRange(buffer.get(), 0, descriptor.size)) {
            // The guard avoids a memcpy from the null pointer an empty span may hold. Contents
            // shorter than the buffer leave the rest at the zeros WebGPU gives a new buffer.
            if (!contents.empty()) std::memcpy(mapped, contents.data(), contents.size());
            // The GPU cannot use a mapped buffer, so it is unmapped even when nothing was written.
            // A descriptor with mappedAtCreation set therefore yields a buffer that is already
            // unmapped on return.
            a.wgpuBufferUnmap(buffer.get());
        }
    }
    return TrackedBuffer(std::move(booking), std::move(buffer), descriptor.size, descriptor.usage);
}

RenderResult<TrackedBuffer> tracked_create_buffer(const gpu::Device& device, const WGPUBufferDescriptor& descriptor,
                                                  std::source_location location) {
    std::string caller = memory::caller_label(location);
    // Made before the caller string is moved into the booking, because the label may be a copy of
    // it.
    std::string label = ledger_label(descriptor.label, caller);
    auto booking = memory::register_buffer_with_ledger(descriptor.size, is_host_visible(descriptor.usage),
                                                       std::move(label), std::move(caller));
    QV_TRY(booking);
    return make_tracked_buffer(device, descriptor, {}, std::move(*booking));
}

// The padded size is both booked and created, and it is what size() later reports: 5 bytes of
// contents give (5 + 3) / 4 * 4 = 8, 8 stay 8, and none give 4, so that even empty contents make a
// buffer that can be mapped.
RenderResult<TrackedBuffer> tracked_create_buffer_init(const gpu::Device& device,
                                                       const BufferInitDescriptor& descriptor,
                                                       std::source_location location) {
    // Buffers written at creation are mapped, which needs a whole number of
    // 4-byte words.
    const std::uint64_t padded = std::max<std::uint64_t>(4, (descriptor.contents.size() + 3) / 4 * 4);
    std::string caller = memory::caller_label(location);
    std::string label = descriptor.label ? std::string(*descriptor.label) : caller;
    auto booking = memory::register_buffer_with_ledger(padded, is_host_visible(descriptor.usage), std::move(label),
                                                       std::move(caller));
    QV_TRY(booking);
    WGPUBufferDescriptor create = WGPU_BUFFER_DESCRIPTOR_INIT;
    // Without a label the GPU object stays unlabelled, while the ledger entry carries the caller's
    // source line.
    if (descriptor.label) create.label = gpu::to_wgpu(*descriptor.label);
    create.size = padded;
    create.usage = descriptor.usage;
    create.mappedAtCreation = WGPU_TRUE;
    return make_tracked_buffer(device, create, descriptor.contents, std::move(*booking));
}

// Keeps the descriptor's values so that later queries need no call to the device. An undefined
// dimension is stored as 2D, the WebGPU default, so dimension() does not return Undefined.
TrackedTexture::TrackedTexture(memory::ResourceHandle booking, gpu::Texture texture,
                               const WGPUTextureDescriptor& descriptor)
    : booking_(std::move(booking)),
      texture_(std::move(texture)),
      size_(descriptor.size),
      format_(descriptor.format),
      dimension_(descriptor.dimension == WGPUTextureDimension_Undefined ? WGPUTextureDimension_2D
                                                                        : descriptor.dimension),
      usage_(descriptor.usage),
      mip_level_count_(descriptor.mipLevelCount),
      sample_count_(descriptor.sampleCount) {}

gpu::TextureView TrackedTexture::create_view() const {
    // The null descriptor asks WebGPU for the default view.
    return gpu::TextureView(gpu::loaded_api().wgpuTextureCreateView(texture_.get(), nullptr));
}

// Reports no failure of its own: if the device refuses the texture, the object is still booked and
// returned, and the error goes to whichever error scope is open. The spec overload relies on this
// and wraps the call in a scope.
TrackedTexture tracked_create_texture(const gpu::Device& device, const WGPUTextureDescriptor& descriptor,
                                      std::source_location location) {
    const std::uint64_t bytes = texture_byte_size(descriptor);
    gpu::Texture texture(gpu::loaded_api().wgpuDeviceCreateTexture(device.get(), &descriptor));
    std::string caller = memory::caller_label(location);
    std::string label = ledger_label(descriptor.label, caller);
    auto booking = memory::register_texture_with_ledger(bytes, std::move(label), std::move(caller));
    return TrackedTexture(std::move(booking), std::move(texture), descriptor);
}

RenderResult<TrackedBuffer> tracked_create_buffer(const gpu::Device& device, const gpu::BufferSpec& spec,
                                                  std::source_location location) {
    QV_TRY(gpu::validate_buffer_spec(spec));
    WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
    // An empty label is left as the null view, because ledger_label takes any non-null view as a
    // real label and would not fall back to the caller.
    if (!spec.label.empty()) descriptor.label = gpu::to_wgpu(spec.label);
    descriptor.size = spec.size;
    descriptor.usage = spec.usage;
    descriptor.mappedAtCreation = spec.mapped_at_creation ? WGPU_TRUE : WGPU_FALSE;
    return tracked_create_buffer(device, descriptor, location);
}

RenderResult<TrackedBuffer> tracked_create_buffer_init(const gpu::Device& device, const gpu::BufferInitSpec& spec,
                                                       std::source_location location) {
    // The check uses the padded size and the mapped flag, since that is the buffer the descriptor
    // overload will create, not the raw length of the contents.
    QV_TRY(gpu::validate_buffer_spec(gpu::BufferSpec{spec.label, gpu::padded_init_size(spec.contents.size()),
                                                     spec.usage, true}));
    BufferInitDescriptor descriptor;
    if (!spec.label.empty()) descriptor.label = spec.label;
    descriptor.contents = spec.contents;
    descriptor.usage = spec.usage;
    return tracked_create_buffer_init(device, descriptor, location);
}

Result<TrackedTexture> tracked_create_texture(const gpu::Device& device, const gpu::TextureSpec& spec,
                                              std::source_location location) {
    QV_TRY(gpu::validate_texture_spec(spec));
    WGPUTextureDescriptor descriptor = WGPU_TEXTURE_DESCRIPTOR_INIT;
    if (!spec.label.empty()) descriptor.label = gpu::to_wgpu(spec.label);
    descriptor.size = {spec.size.width, spec.size.height, spec.size.depth_or_layers};
    descriptor.dimension = spec.dimension;
    descriptor.format = spec.format;
    descriptor.usage = spec.usage;
    descriptor.mipLevelCount = spec.mip_levels;
    descriptor.sampleCount = spec.samples;
    // A texture the device refuses must fail here: an invalid one would only
    // surface later, in whatever pass first used it.
    gpu::ValidationScope scope(device);
    // Has to run between opening and closing the scope; outside it, the device's refusal would not
    // be seen here.
    TrackedTexture texture = tracked_create_texture(device, descriptor, location);
    auto refused = scope.close();
    // Two layers are checked: the outer result tells whether the scope could be closed, the
    // optional inside it holds the device's error text. On either failure the local texture is
    // destroyed on return, which also reverses its booking.
    QV_TRY(refused);
    if (*refused)
        return unexpected(Error::render("creating texture '" + spec.label + "' failed: " + **refused));
    return texture;
}

// Makes no GPU object. The caller must hold the returned handle for as long as the texture lives,
// because dropping it ends the booking. Mip level and sample counts keep the initialiser's
// defaults of 1.
memory::ResourceHandle register_texture(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                                        std::source_location location) {
    WGPUTextureDescriptor descriptor = WGPU_TEXTURE_DESCRIPTOR_INIT;
    descriptor.size = {width, height, 1};
    descriptor.format = format;
    descriptor.dimension = WGPUTextureDimension_2D;
    std::string caller = memory::caller_label(location);
    std::string label = caller;
    return memory::register_texture_with_ledger(texture_byte_size(descriptor), std::move(label), std::move(caller));
}

}  // namespace qv::resources
