// Tile rows laid out for a buffer-to-texture copy, whose rows must start at
// a fixed alignment (256 bytes on WebGPU).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::terrain::height_streaming {

// Bytes per row of a buffer-to-texture copy whose rows hold `row_bytes`:
// rounded up to the 256-byte copy alignment.
std::uint32_t copy_row_pitch(std::uint64_t row_bytes) noexcept;

// A zero-filled buffer of `rows` rows of `padded_row_bytes`, with row i of
// `source` (rows of `row_bytes`) at the start of row i. Rows the source
// holds only in part or not at all stay zero: a short source is never read
// past its end.
std::vector<std::uint8_t> copy_rows_with_padding(std::span<const std::uint8_t> source, std::size_t row_bytes,
                                                 std::size_t padded_row_bytes, std::size_t rows);

}  // namespace qv::terrain::height_streaming
