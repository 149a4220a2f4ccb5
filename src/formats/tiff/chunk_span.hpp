// The chunks a rectangle of an image's pixels meets, and what decoding them
// costs. A window reader decodes those chunks alone, whole: a header can
// claim chunks of up to kMaxChunkBytes each and point every one at the same
// small stream, so a thin window over tall strips or padded edge tiles
// would decode far more than it returns. Readers therefore hold the span's
// decoded bytes to a budget before they decode any of it.
#pragma once

#include <cstdint>

#include "formats/tiff/tiff_decoder.hpp"

namespace qv::formats::tiff {

// Chunk columns and rows of one plane, both ends included.
struct ChunkSpan {
    std::uint64_t first_column = 0;
    std::uint64_t last_column = 0;
    std::uint64_t first_row = 0;
    std::uint64_t last_row = 0;
    std::uint64_t columns() const noexcept { return last_column - first_column + 1; }
    std::uint64_t rows() const noexcept { return last_row - first_row + 1; }
};

// The span of the `width` x `height` pixels (neither zero) whose top left
// pixel is (left, top), in a layout whose chunks are not empty.
ChunkSpan chunk_span(const ChunkLayout& layout, std::uint64_t left, std::uint64_t top, std::uint64_t width,
                     std::uint64_t height);

// Nothing when every chunk of the span, in each of the first `planes`
// planes, decodes within `budget` bytes in all; otherwise Unsupported
// "TIFF window meets C chunks of B bytes each, which exceeds the decode
// budget of N bytes" (B the span's first chunk, the largest: only a last
// strip is shorter). A chunk the decoder would refuse to decode gives the
// decoder's own error, as read_chunk would.
TiffResult<void> check_span_decode(TiffDecoder& decoder, const ChunkSpan& span, std::uint64_t planes,
                                   std::uint64_t budget);

}  // namespace qv::formats::tiff
