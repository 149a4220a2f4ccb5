#include "terrain/height_streaming/row_padding.hpp"

#include <algorithm>
#include <cstring>

namespace qv::terrain::height_streaming {

std::uint32_t copy_row_pitch(std::uint64_t row_bytes) noexcept {
    constexpr std::uint64_t kCopyRowAlignment = 256;
    return static_cast<std::uint32_t>((row_bytes + kCopyRowAlignment - 1) / kCopyRowAlignment * kCopyRowAlignment);
}

std::vector<std::uint8_t> copy_rows_with_padding(std::span<const std::uint8_t> source, std::size_t row_bytes,
                                                 std::size_t padded_row_bytes, std::size_t rows) {
    std::vector<std::uint8_t> out(padded_row_bytes * rows, 0);
    // A row never spills into the next one's place.
    const std::size_t copied_width = std::min(row_bytes, padded_row_bytes);
    if (copied_width == 0) return out;
    for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t start = i * row_bytes;
        if (source.size() < start + row_bytes) break;
        std::memcpy(out.data() + i * padded_row_bytes, source.data() + start, copied_width);
    }
    return out;
}

}  // namespace qv::terrain::height_streaming
