#include "render/vector/vector_readback.hpp"

#include <cstring>
#include <string>

#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"

namespace qv::render::vector {

namespace {

Result<gpu::resources::TrackedBuffer> staging_buffer(const gpu::Device& device, std::string_view label,
                                                std::uint64_t size) {
    return gpu::resources::tracked_create_buffer(device, gpu::readback_buffer(std::string(label), size));
}

Result<void> submit_and_wait(const gpu::Device& device, const gpu::Queue& queue, const gpu::CommandEncoder& encoder) {
    auto commands = gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    gpu::submit(queue, {&*commands});
    gpu::poll(device, gpu::PollMode::UntilIdle);
    return {};
}

// Copies mip 0 of the texture into a fresh staging buffer with padded rows
// and copies each row's width x 4 bytes into `out`.
Result<void> read_texture_rows(const gpu::Device& device, const gpu::Queue& queue, const gpu::Texture& texture,
                               std::uint32_t width, std::uint32_t height, const ReadbackLabels& labels,
                               std::span<std::uint8_t> out) {
    // The staging size is a 32-bit quantity: a product that does not fit
    // would wrap into a buffer too small for the copy.
    auto padded = padded_row_bytes(width);
    QV_TRY(padded);
    const std::uint64_t size = std::uint64_t{*padded} * height;
    if (size > 0xFFFFFFFFull)
        return unexpected(Error::readback("readback of " + std::to_string(width) + " x " + std::to_string(height) +
                                          " texels exceeds a 32-bit staging size"));
    if (out.size() != std::uint64_t{width} * height * 4)
        return unexpected(Error::invalid_argument("readback output does not hold width x height texels"));
    auto staging = staging_buffer(device, labels.buffer, size);
    QV_TRY(staging);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, labels.encoder);
    gpu::copy_texture_to_buffer(encoder, gpu::TextureRegion{.texture = texture},
                                gpu::BufferImage{staging->buffer(), {0, *padded, height}}, {width, height, 1});
    QV_TRY(submit_and_wait(device, queue, encoder));
    auto mapping = wait_for_buffer_map(device, staging->buffer(), 0, size, labels.cancel_message);
    QV_TRY(mapping);
    const std::span<const std::uint8_t> bytes = mapping->bytes();
    const std::size_t row = std::size_t{width} * 4;
    if (bytes.size() < size) return unexpected(Error::readback(std::string(kMapFailedMessage)));
    for (std::uint32_t r = 0; r < height; ++r)
        std::memcpy(out.data() + r * row, bytes.data() + std::size_t{r} * *padded, row);
    mapping->release();
    return {};
}

}  // namespace

Result<std::uint32_t> padded_row_bytes(std::uint32_t width) {
    const std::uint64_t padded = gpu::padded_bytes_per_row(width, 4);
    if (padded > 0xFFFFFFFFull)
        return unexpected(Error::readback("texture row of " + std::to_string(width) + " texels exceeds 32 bits"));
    return static_cast<std::uint32_t>(padded);
}

Result<void> map_wait_verdict(const std::optional<gpu::MapOutcome>& outcome, std::string_view cancel_message) {
    if (!outcome) return unexpected(Error::readback(cancel_message));
    if (outcome->status != gpu::MapStatus::Success) return unexpected(Error::readback(kMapFailedMessage));
    return {};
}

Result<gpu::BufferMapping> wait_for_buffer_map(const gpu::Device& device, const gpu::Buffer& buffer,
                                               std::uint64_t offset, std::uint64_t size,
                                               std::string_view cancel_message) {
    auto mapping = gpu::BufferMapping::request(device, buffer, gpu::MapMode::Read, offset, size);
    // A request the device refuses at once is a failed mapping like one
    // refused later.
    if (!mapping) return unexpected(Error::readback(kMapFailedMessage));
    gpu::poll(device, gpu::PollMode::UntilIdle);
    QV_TRY(map_wait_verdict(mapping->outcome(), cancel_message));
    return std::move(*mapping);
}

Result<std::uint32_t> read_single_u32_pixel(const gpu::Device& device, const gpu::Queue& queue,
                                            const gpu::Texture& texture, std::uint32_t x, std::uint32_t y) {
    auto staging = staging_buffer(device, "zk.Vector.Demo.PickRead", 4);
    QV_TRY(staging);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "zk.Vector.Demo.CopyPick");
    gpu::copy_texture_to_buffer(encoder, gpu::TextureRegion{.texture = texture, .x = x, .y = y},
                                gpu::BufferImage{staging->buffer(), {0, gpu::kCopyRowAlignment, 1}}, {1, 1, 1});
    QV_TRY(submit_and_wait(device, queue, encoder));
    auto mapping = wait_for_buffer_map(device, staging->buffer(), 0, 4, kPickMapCancelled);
    QV_TRY(mapping);
    const std::span<const std::uint8_t> bytes = mapping->bytes();
    if (bytes.size() < 4) return unexpected(Error::readback(std::string(kMapFailedMessage)));
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), 4);
    mapping->release();
    return value;
}

Result<void> read_u32_texture_into(const gpu::Device& device, const gpu::Queue& queue, const gpu::Texture& texture,
                                   std::uint32_t width, std::uint32_t height, const ReadbackLabels& labels,
                                   std::span<std::uint32_t> out) {
    return read_texture_rows(device, queue, texture, width, height, labels,
                             {reinterpret_cast<std::uint8_t*>(out.data()), out.size_bytes()});
}

Result<void> read_rgba_texture_into(const gpu::Device& device, const gpu::Queue& queue, const gpu::Texture& texture,
                                    std::uint32_t width, std::uint32_t height, const ReadbackLabels& labels,
                                    std::span<std::uint8_t> out) {
    return read_texture_rows(device, queue, texture, width, height, labels, out);
}

}  // namespace qv::render::vector
