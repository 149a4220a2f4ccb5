// Reading the vector targets back: one pick value, a whole pick-id texture
// or a whole RGBA8 texture. Each readback copies into a fresh staging
// buffer (booked against the host-visible budget while it lives), submits
// once, waits for the device and strips the 256-byte row padding with one
// copy per row straight into the caller's tight output.
//
// A mapping that fails is the Readback error "map_async error:
// BufferAsyncError"; one whose answer never came is the Readback error
// whose whole message is the caller's cancel message. Staging buffers the
// budget or the device refuse keep their own errors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/mapping.hpp"

namespace qv::render::vector {

inline constexpr std::string_view kMapFailedMessage = "map_async error: BufferAsyncError";
inline constexpr std::string_view kPickMapCancelled = "pick map cancelled";

// Bytes per row of a copied texture of 4-byte texels: width x 4 rounded up
// to 256. A width whose rows exceed 32 bits is a Readback error.
Result<std::uint32_t> padded_row_bytes(std::uint32_t width);

// What a mapping's answer means for the waiting caller.
Result<void> map_wait_verdict(const std::optional<gpu::MapOutcome>& outcome, std::string_view cancel_message);

// Maps [offset, offset + size) of a MapRead buffer for reading: asks, polls
// the device until idle, then takes the answer.
Result<gpu::BufferMapping> wait_for_buffer_map(const gpu::Device& device, const gpu::Buffer& buffer,
                                               std::uint64_t offset, std::uint64_t size,
                                               std::string_view cancel_message);

// The u32 at texel (x, y) of mip level 0.
Result<std::uint32_t> read_single_u32_pixel(const gpu::Device& device, const gpu::Queue& queue,
                                            const gpu::Texture& texture, std::uint32_t x, std::uint32_t y);

struct ReadbackLabels {
    std::string_view encoder;
    std::string_view buffer;
    std::string_view cancel_message;
};

// The texture's width x height texels (its own size; CopySrc usage), rows
// top first, into `out` of exactly width x height values (u32) or width x
// height x 4 bytes (RGBA8); a span of another length is an InvalidArgument.
Result<void> read_u32_texture_into(const gpu::Device& device, const gpu::Queue& queue, const gpu::Texture& texture,
                                   std::uint32_t width, std::uint32_t height, const ReadbackLabels& labels,
                                   std::span<std::uint32_t> out);
Result<void> read_rgba_texture_into(const gpu::Device& device, const gpu::Queue& queue, const gpu::Texture& texture,
                                    std::uint32_t width, std::uint32_t height, const ReadbackLabels& labels,
                                    std::span<std::uint8_t> out);

}  // namespace qv::render::vector
