#pragma once

#include <cstdint>

// The code values of TIFF's LZW stream, shared by the encoder and the
// decoder so the two cannot drift apart.
namespace qv::formats::tiff::lzw {

inline constexpr std::uint32_t kClearCode = 256;
inline constexpr std::uint32_t kEndCode = 257;
inline constexpr std::uint32_t kFirstFreeCode = 258;
// Codes are at most 12 bits wide, so a table never holds more entries.
inline constexpr std::uint32_t kMaxTableSize = 4096;

}  // namespace qv::formats::tiff::lzw
