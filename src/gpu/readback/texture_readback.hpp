// Synchronous texture readbacks: the one path by which pixels of a GPU
// texture reach host memory. A texture-to-buffer copy needs rows padded to
// 256 bytes; the padding is stripped here, and the row arithmetic always uses
// the format's real copy block (4 bytes for RGBA8, 8 for Rgba16Float, 16 for
// Rgba32Float, 4x4 blocks of 16 bytes for BC7...).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::gpu::readback {

// Rounds a row's byte count up to a multiple of 256; 0 stays 0. A count
// above 4294967040 cannot be rounded within 32 bits, which no valid texture
// reaches: std::logic_error "Padded texture row exceeds u32".
std::uint32_t align_copy_bpr(std::uint32_t bytes);

// What a readback checks of the texture it reads.
struct TextureFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t sample_count = 1;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    WGPUTextureUsage usage = WGPUTextureUsage_None;
};

TextureFacts texture_facts(const gpu::resources::TrackedTexture& texture) noexcept;

// The copy of width x height texels, counted in blocks of the expected format.
struct CopyLayout {
    std::uint32_t block_columns = 0;  // ceil(width / block width)
    std::uint32_t block_rows = 0;     // ceil(height / block height)
    std::uint32_t unpadded_bytes_per_row = 0;
    std::uint32_t padded_bytes_per_row = 0;
    std::uint64_t staging_size = 0;  // padded row bytes x block rows
    std::uint64_t result_size = 0;   // unpadded row bytes x block rows
};

// Every check of a readback, in order, before any GPU work; each failure is
// a Readback error with its fixed text. An Rgba8Unorm request also accepts
// any texture whose texels are single 4-byte blocks and returns their bytes
// unchanged.
Result<CopyLayout> plan_texture_readback(const TextureFacts& texture, std::uint32_t width,
                                               std::uint32_t height, WGPUTextureFormat expected,
                                               std::uint64_t max_buffer_size);

// Copies the top-left width x height texels of mip level 0 into a tracked
// staging buffer booked under `label`, waits for the mapping (polling the
// device and yielding, without a time limit) and returns the rows without
// their padding, top row first. The staging buffer is unmapped and released
// on every path. A mapping that fails is "Buffer mapping failed: <status>
// (<wgpu-native's text>)", one cancelled "Buffer mapping callback lost".
Result<std::vector<std::uint8_t>> read_texture_sync(const gpu::Device& device, const gpu::Queue& queue,
                                                          const gpu::resources::TrackedTexture& texture,
                                                          std::uint32_t width, std::uint32_t height,
                                                          WGPUTextureFormat expected, std::string_view label);

// Colour readbacks as bytes: Rgba8Unorm, Rgba8UnormSrgb, Bgra8Unorm,
// Bgra8UnormSrgb (4 bytes per texel) and Rgba16Float (8 bytes per texel,
// the halves as stored). The texture's format must equal the requested one;
// the checks of this call are Readback errors with their own texts, the
// rest are read_texture_sync's.
Result<std::vector<std::uint8_t>> read_texture_tight(const gpu::Device& device, const gpu::Queue& queue,
                                                     const gpu::resources::TrackedTexture& texture, std::uint32_t width,
                                                     std::uint32_t height, WGPUTextureFormat format);

// Rgba16Float or Rgba32Float as four floats per texel ("Unsupported HDR
// format for readback" for any other).
Result<std::vector<float>> read_hdr_texture(const gpu::Device& device, const gpu::Queue& queue,
                                            const gpu::resources::TrackedTexture& texture, std::uint32_t width,
                                            std::uint32_t height, WGPUTextureFormat format);

// One value per texel of an R32Float, respectively R32Uint, texture.
Result<std::vector<float>> read_r32_float_texture(const gpu::Device& device, const gpu::Queue& queue,
                                                  const gpu::resources::TrackedTexture& texture, std::uint32_t width,
                                                  std::uint32_t height);
Result<std::vector<std::uint32_t>> read_r32_uint_texture(const gpu::Device& device, const gpu::Queue& queue,
                                                         const gpu::resources::TrackedTexture& texture,
                                                         std::uint32_t width, std::uint32_t height);

}  // namespace qv::gpu::readback
