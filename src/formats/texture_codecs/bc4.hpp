// BC4 (unsigned, one 8-bit channel): 8 bytes per 4x4 block, two endpoints
// red0 and red1 and a 3-bit palette index per texel. The encoder takes one
// channel of two-channel interleaved texels, for the BC5 codec built on it.
//
// Block layout: byte 0 red0, byte 1 red1, bytes 2..7 a 48-bit little-endian
// index field with texel i at bits 3i..3i+2. Palette (integer division):
// entries 0 and 1 are red0 and red1; with red0 > red1 entry k (2..7) is
// ((8-k)*red0 + (k-1)*red1 + 3) / 7; otherwise entries 2..5 are
// ((6-k)*red0 + (k-1)*red1 + 2) / 5, entry 6 is 0 and entry 7 is 255.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::formats::texture_codecs::bc4 {

inline constexpr std::size_t kBlockBytes = 8;

// Which channel of an RG8 texel the encoder reads.
enum class RgChannel : std::uint8_t { R = 0, G = 1 };

using Palette = std::array<std::uint8_t, 8>;
using BlockValues = std::array<std::uint8_t, 16>;
using Block = std::array<std::uint8_t, kBlockBytes>;

Palette palette(std::uint8_t red0, std::uint8_t red1) noexcept;

// The encoder's choice for 16 values: red0 the largest and red1 the smallest
// (so always the eight-value palette, except a flat block, whose indices are
// all 0), each texel the nearest palette entry, the lower index on a tie.
Block encode_block(const BlockValues& values) noexcept;
BlockValues decode_block(const Block& block) noexcept;

// `pixels` holds width * height RG8 texels (2 bytes each); one BC4 block per
// 4x4 block of the image, in block order. Errors (InvalidArgument):
// "BC4 dimensions must be non-zero", "BC4 input mismatch: got {} bytes,
// expected {} (stride=2, channel={})".
Result<std::vector<std::uint8_t>> encode_channel(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                 std::uint32_t height, RgChannel channel);

// A width * height plane of one byte per texel; the texels of partial
// blocks that fall outside the image are dropped. Errors (InvalidArgument):
// "BC4 dimensions must be non-zero", "BC4 block payload mismatch: got {}
// bytes, expected {}".
Result<std::vector<std::uint8_t>> decode_channel(std::span<const std::uint8_t> blocks, std::uint32_t width,
                                                 std::uint32_t height);

}  // namespace qv::formats::texture_codecs::bc4
