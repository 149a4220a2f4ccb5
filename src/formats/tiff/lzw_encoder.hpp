// TIFF 6.0 LZW: codes written most significant bit first, starting with a
// clear code at 9 bits, widening one code early (as every TIFF reader
// expects), a clear code whenever the table fills, and the end code last.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::formats::tiff {

std::vector<std::uint8_t> encode_lzw(std::span<const std::uint8_t> input);

}  // namespace qv::formats::tiff
