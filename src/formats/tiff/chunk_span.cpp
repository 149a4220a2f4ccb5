#include "formats/tiff/chunk_span.hpp"

#include <string>

namespace qv::formats::tiff {

ChunkSpan chunk_span(const ChunkLayout& layout, std::uint64_t left, std::uint64_t top, std::uint64_t width,
                     std::uint64_t height) {
    return {left / layout.chunk_width, (left + width - 1) / layout.chunk_width, top / layout.chunk_height,
            (top + height - 1) / layout.chunk_height};
}

TiffResult<void> check_span_decode(TiffDecoder& decoder, const ChunkSpan& span, std::uint64_t planes,
                                   std::uint64_t budget) {
    const ChunkLayout& layout = decoder.chunk_layout();
    // Chunks of one chunk row decode to the same size; rows differ only in
    // a striped image's last strip, so the first and last row say it all.
    auto first = decoder.decoded_chunk_bytes(span.first_row * layout.chunks_across + span.first_column);
    if (!first) return fail(std::move(first).error());
    auto last = decoder.decoded_chunk_bytes(span.last_row * layout.chunks_across + span.first_column);
    if (!last) return fail(std::move(last).error());
    // The span lies in the chunk grid, whose count the decoder holds, so the
    // chunk count fits; their bytes may not.
    const std::uint64_t chunks = span.columns() * span.rows() * planes;
    std::uint64_t row_bytes = 0, plane_bytes = 0, bytes = 0;
    const bool overflows = __builtin_mul_overflow(*first, span.rows() - 1, &row_bytes) ||
                           __builtin_add_overflow(row_bytes, *last, &row_bytes) ||
                           __builtin_mul_overflow(row_bytes, span.columns(), &plane_bytes) ||
                           __builtin_mul_overflow(plane_bytes, planes, &bytes);
    if (!overflows && bytes <= budget) return {};
    return fail(TiffError::unsupported("TIFF window meets " + std::to_string(chunks) + " chunks of " +
                                       std::to_string(*first) + " bytes each, which exceeds the decode budget of " +
                                       std::to_string(budget) + " bytes"));
}

}  // namespace qv::formats::tiff
