// The compressions the TIFF writer applies to a strip, each strip on its
// own and without a predictor: none, LZW (TIFF 6.0), deflate (a zlib stream
// at level 6) and PackBits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/result.hpp"

namespace qv::formats::tiff {

enum class StripCompression : std::uint8_t { None, Lzw, Deflate, PackBits };

// The value of the Compression tag: 1, 5, 8 and 32773.
std::uint16_t compression_tag_value(StripCompression compression) noexcept;

// The stored bytes of one strip; None copies the bytes as they are.
Result<std::vector<std::uint8_t>> compress_strip(StripCompression compression, std::span<const std::uint8_t> bytes);

// The stored bytes of each strip, as compress_strip makes them, on up to
// `threads` threads. Each strip is compressed whole by one thread, so the
// bytes never depend on the thread count; when strips fail, the error is
// the first failing strip's in strip order.
Result<std::vector<std::vector<std::uint8_t>>> compress_strips(StripCompression compression,
                                                               std::span<const std::span<const std::uint8_t>> strips,
                                                               unsigned threads);

}  // namespace qv::formats::tiff
