// TIFF's flavour of LZW: codes read most significant bit first, starting at
// 9 bits and growing one code early (at 511, 1023 and 2047 table entries),
// 256 clearing the table and 257 ending the data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/tiff/tiff_error.hpp"

namespace qv::formats::tiff {

// Decodes until the end code, or until `max_output` bytes are produced (the
// rest of the stream is then not looked at). A stream that runs out before
// either is truncated and refused: a tile cut short must never pass for a
// tile of zeros.
TiffResult<std::vector<std::uint8_t>> decode_lzw(std::span<const std::uint8_t> input, std::uint64_t max_output);

}  // namespace qv::formats::tiff
