/*
 * Creates buffers and textures together with their ledger bookings and ties both to one object, so
 * they end together. Buffers go through booking first and creation second, because the ledger may
 * refuse them; textures go the other way round. Both paths take the ledger label from the
 * description or, failing that, from the caller's source location.
 */
#include "gpu/resources/tracked.hpp"

#include <string>

#include "gpu/resources/texture_size.hpp"

namespace qv::gpu::resources {

// The one place tracked objects are put together.
class TrackedCreation {
public:
    // The constructors of the tracked types are private and befriend this class, so a booking and
    // its object are joined here. Both are moved in, which leaves a single owner.
    static TrackedBuffer buffer(foundation::memory::ResourceHandle booking, gpu::Buffer buffer, std::uint64_t size,
                                WGPUBufferUsage usage) {
        return TrackedBuffer(std::move(booking), std::move(buffer), size, usage);
    }
    static TrackedTexture texture(foundation::memory::ResourceHandle booking, gpu::Texture texture, gpu::TextureSpec spec) {
        return TrackedTexture(std::move(booking), std::move(texture), std::move(spec));
    }
};

namespace {

// The description's label when it has one.
std::string ledger_label(const std::string& label, const std::string& caller) {
    return label.empty() ? caller : label;
}

// The location is passed down from the public function, since one taken here would name this file
// instead of the real caller. The label is built before `caller` is moved away.
Result<foundation::memory::ResourceHandle> book_buffer(std::uint64_t size, WGPUBufferUsage usage, const std::string& label,
                                           std::source_location location) {
    std::string caller = foundation::memory::caller_label(location);
    std::string booked_as = ledger_label(label, caller);
    return foundation::memory::register_buffer_with_ledger(size, is_host_visible(usage), std::move(booked_as), std::move(caller));
}

}  // namespace

bool is_host_visible(WGPUBufferUsage usage) noexcept {
    return (usage & (WGPUBufferUsage_MapRead | WGPUBufferUsage_MapWrite)) != 0;
}

Result<TrackedBuffer> tracked_create_buffer(const gpu::Device& device, const gpu::BufferSpec& spec,
                                            std::source_location location) {
    // Checked before booking, so a malformed description does not touch the ledger.
    QV_TRY(gpu::validate_buffer_spec(spec));
    auto booking = book_buffer(spec.size, spec.usage, spec.label, location);
    QV_TRY(booking);
    // If creation fails, the early return destroys the local booking, which takes the entry out of
    // the ledger again.
    auto buffer = gpu::create_buffer(device, spec);
    QV_TRY(buffer);
    return TrackedCreation::buffer(std::move(*booking), std::move(*buffer), spec.size, spec.usage);
}

Result<TrackedBuffer> tracked_create_buffer_init(const gpu::Device& device, const gpu::BufferInitSpec& spec,
                                                 std::source_location location) {
    // The padded size is both booked and reported by size(), so it can exceed the length of the
    // contents.
    const std::uint64_t size = gpu::padded_init_size(spec.contents.size());
    auto booking = book_buffer(size, spec.usage, spec.label, location);
    QV_TRY(booking);
    auto buffer = gpu::create_buffer_init(device, spec);
    QV_TRY(buffer);
    return TrackedCreation::buffer(std::move(*booking), std::move(*buffer), size, spec.usage);
}

gpu::TextureView TrackedTexture::create_view() const { return gpu::whole_view(texture_); }

Result<gpu::TextureView> TrackedTexture::create_view(const gpu::TextureViewSpec& spec) const {
    return gpu::create_view(texture_, spec);
}

Result<TrackedTexture> tracked_create_texture(const gpu::Device& device, const gpu::TextureSpec& spec,
                                              std::source_location location) {
    auto texture = gpu::create_texture(device, spec);
    QV_TRY(texture);
    std::string caller = foundation::memory::caller_label(location);
    std::string label = ledger_label(spec.label, caller);
    // The ledger returns a plain handle here, not a Result, so there is no refusal to handle once
    // the texture exists.
    auto booking = foundation::memory::register_texture_with_ledger(texture_byte_size(spec), std::move(label), std::move(caller));
    return TrackedCreation::texture(std::move(booking), std::move(*texture), spec);
}

// The returned handle is the booking itself: the caller must keep it for as long as the texture
// should count. A 1920x1080 RGBA8 texture books 8294400 bytes.
foundation::memory::ResourceHandle register_texture(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                                        std::source_location location) {
    std::string caller = foundation::memory::caller_label(location);
    std::string label = caller;
    return foundation::memory::register_texture_with_ledger(texture_byte_size(gpu::texture_2d({}, width, height, format, {})),
                                                std::move(label), std::move(caller));
}

}  // namespace qv::gpu::resources
