// BC7, mode 6 only: 16 bytes per 4x4 block, one subset, RGBA endpoints of 7
// bits per channel plus one p-bit per endpoint, and a 4-bit index per texel
// shared by colour and alpha. The encoder writes nothing but mode-6 blocks,
// one deterministic endpoint fit per block; the decoder reads nothing else.
//
// Block layout (one little-endian 128-bit number, bit 0 the lowest bit of
// byte 0): bits 0..6 the mode field 0x40; R0, R1, G0, G1, B0, B1, A0, A1 at
// 7, 14, ..., 56, 7 bits each; p-bits P0 at 63 and P1 at 64; the anchor
// index of texel 0 in 3 bits at 65; texel i (1..15) in 4 bits at 64 + 4i.
// An endpoint channel is (value << 1) | p-bit; texel colour for index k is
// ((64 - w[k]) * E0 + w[k] * E1 + 32) >> 6 with the format's 4-bit weights.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::formats::texture_codecs::bc7 {

inline constexpr std::size_t kBlockBytes = 16;
inline constexpr std::array<std::uint8_t, 16> kIndexWeights = {0,  4,  9,  13, 17, 21, 26, 30,
                                                               34, 38, 43, 47, 51, 55, 60, 64};

using Rgba = std::array<std::uint8_t, 4>;
using BlockTexels = std::array<Rgba, 16>;
using Block = std::array<std::uint8_t, kBlockBytes>;

// Endpoints from the principal axis of the 16 texels in single precision
// (the same image gives the same bits everywhere), indices against the
// unquantised endpoints, texel 0's index made below 8 by swapping the
// endpoints, then 7-bit endpoints with the p-bit that loses least. A block
// of 16 equal texels uses that texel for both endpoints.
Block encode_block(const BlockTexels& texels) noexcept;
// Nothing when the block is not a mode-6 block.
std::optional<BlockTexels> decode_block(const Block& block) noexcept;

// `rgba` holds width * height RGBA8 texels; out come ceil(w/4) * ceil(h/4)
// blocks in block order. Errors (InvalidArgument): "BC7 dimensions must be
// non-zero", "BC7 input mismatch: got {} bytes, expected {}".
Result<std::vector<std::uint8_t>> encode_bc7_rgba8(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                   std::uint32_t height);

// width * height RGBA8 texels. Errors: "BC7 dimensions must be non-zero",
// "BC7 block payload mismatch: got {} bytes, expected {}" (InvalidArgument),
// "BC7 decoder supports deterministic mode-6 blocks only" (Unsupported) for
// the first block of another mode; nothing of the image is returned then.
Result<std::vector<std::uint8_t>> decode_bc7_rgba8(std::span<const std::uint8_t> blocks, std::uint32_t width,
                                                   std::uint32_t height);

}  // namespace qv::formats::texture_codecs::bc7
