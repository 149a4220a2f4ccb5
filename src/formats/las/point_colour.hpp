// The depth of a point cloud's colours. LAS keeps red, green and blue in
// 16-bit fields, yet many writers store 8-bit values in them (at most 255),
// so taking each field's high byte would turn every such colour black. The
// values a reader sees decide: when none passes 255 they are 8-bit colours,
// taken as they are; otherwise 16-bit ones, taken by their high byte. Every
// point reader applies this one rule.
#pragma once

#include <cstdint>
#include <span>

namespace qv::formats::las {

// Whether every channel fits in 8 bits (also when there is none).
bool holds_8_bit_colour(std::span<const std::uint16_t> channels) noexcept;

// One channel as a byte, at the depth holds_8_bit_colour found.
inline std::uint8_t colour_byte(std::uint16_t channel, bool eight_bit) noexcept {
    return static_cast<std::uint8_t>(eight_bit ? channel : channel >> 8);
}

// The largest value a channel takes at that depth: 255 or 65535.
inline double colour_full_scale(bool eight_bit) noexcept { return eight_bit ? 255.0 : 65535.0; }

}  // namespace qv::formats::las
