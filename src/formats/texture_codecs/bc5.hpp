// BC5 (unsigned, two 8-bit channels): 16 bytes per 4x4 block, the BC4 block
// of the R channel followed by the BC4 block of the G channel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::formats::texture_codecs::bc5 {

inline constexpr std::size_t kBlockBytes = 16;

// `rg` holds width * height RG8 texels. The length is checked before the
// sizes, so an empty image of zero width fails in the channel encoder.
// Errors (InvalidArgument): "BC5 input mismatch: got {} bytes, expected {}",
// "BC4 dimensions must be non-zero".
Result<std::vector<std::uint8_t>> encode_bc5_rg8(std::span<const std::uint8_t> rg, std::uint32_t width,
                                                 std::uint32_t height);

// width * height RG8 texels. Errors (InvalidArgument): "BC5 block payload
// mismatch: got {} bytes, expected {}", "BC4 dimensions must be non-zero".
Result<std::vector<std::uint8_t>> decode_bc5_rg8(std::span<const std::uint8_t> blocks, std::uint32_t width,
                                                 std::uint32_t height);

}  // namespace qv::formats::texture_codecs::bc5
