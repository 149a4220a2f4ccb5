// Reading textures back. A texture-to-buffer copy must pad each row to a
// multiple of 256 bytes; callers want tight rows, so the padding is stripped
// here, for any texel size (4 for RGBA8, 8 for RGBA16F, 16 for RGBA32F...).
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/sync.hpp"

namespace qv::gpu {

inline constexpr std::uint32_t kCopyRowAlignment = 256;

// Bytes per row in a copy buffer: width * texel_size rounded up to 256.
std::uint64_t padded_bytes_per_row(std::uint32_t width, std::uint32_t texel_size) noexcept;

// Tight rows (width * texel_size bytes each, top row first) from a buffer
// whose rows start every padded_bytes_per_row bytes. The last row need not
// carry its padding.
Result<std::vector<std::uint8_t>> tight_rows_from_padded(std::span<const std::uint8_t> padded,
                                                               std::uint32_t width, std::uint32_t height,
                                                               std::uint32_t texel_size);

// Copies mip 0 / layer 0 of a CopySrc texture into a padded buffer, waits for
// it and returns tight rows.
Result<std::vector<std::uint8_t>> read_texture(const Device& device, const Queue& queue,
                                                     const Texture& texture, std::uint32_t texel_size,
                                                     std::chrono::nanoseconds timeout = kDefaultWaitTimeout);

}  // namespace qv::gpu
