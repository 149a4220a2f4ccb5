/*
 * Converts image data between the layouts the precompute needs and frames byte payloads for the
 * cache file. The image helpers are plain arithmetic over the caller's spans and check no input
 * lengths, so callers must pass buffers that match the sizes they state. The blob pair must stay
 * symmetric: what write_blob emits, read_blob has to parse.
 */
#include "render/ibl/image_io.hpp"

#include <algorithm>
#include <cstring>

namespace qv::render::ibl {

// With 800-byte rows padded to 1024, row 2 starts at byte 2048. Output is appended, so several
// images can be gathered in one vector, and padding after the last row is never read.
void strip_image_padding(std::span<const std::uint8_t> padded, std::uint32_t row_bytes,
                         std::uint32_t padded_row_bytes, std::uint32_t rows, std::vector<std::uint8_t>& out) {
    for (std::uint64_t r = 0; r < rows; ++r) {
        const auto begin = padded.begin() + static_cast<std::ptrdiff_t>(r * padded_row_bytes);
        out.insert(out.end(), begin, begin + row_bytes);
    }
}

std::vector<float> resize_hdr_data(std::span<const float> data, std::uint32_t src_width, std::uint32_t src_height,
                                   std::uint32_t dst_width, std::uint32_t dst_height, std::uint32_t channels) {
    std::vector<float> out;
    if (dst_width == 0 || dst_height == 0) return out;
    out.reserve(std::uint64_t{dst_width} * dst_height * channels);
    for (std::uint64_t y = 0; y < dst_height; ++y) {
        // The quotient stays below src_height because y is below dst_height. Going from 8 rows to
        // 4 picks rows 0, 2, 4 and 6.
        const std::uint64_t sy = y * src_height / dst_height;
        for (std::uint64_t x = 0; x < dst_width; ++x) {
            const std::uint64_t sx = x * src_width / dst_width;
            const std::uint64_t at = (sy * src_width + sx) * channels;
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + channels));
        }
    }
    return out;
}

std::uint64_t cubemap_data_len(std::uint32_t size, std::uint32_t mip_levels, std::uint32_t texel_bytes) noexcept {
    std::uint64_t total = 0;
    for (std::uint32_t level = 0; level < mip_levels; ++level) {
        // Shifting a 32-bit value by 32 or more is undefined, hence the guard. Size 4 with four
        // levels has edges 4, 2, 1 and 1: 22 texels per face, or 1056 bytes at 8 bytes each.
        const std::uint64_t edge = std::max<std::uint64_t>(level < 32 ? size >> level : 0, 1);
        total += edge * edge * kCubeFaceCount * texel_bytes;
    }
    return total;
}

Result<void> write_blob(formats::files::BufferedWriter& writer, std::span<const std::uint8_t> bytes) {
    std::uint8_t length[8];
    const std::uint64_t n = bytes.size();
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(n >> (8 * i));
    if (auto written = writer.write(length); !written)
        return unexpected(Error::io("Failed to write blob length").caused_by(std::move(written).error()));
    // A failure here comes after the length was handed to the writer, and nothing takes that
    // prefix back.
    if (auto written = writer.write(bytes); !written)
        return unexpected(Error::io("Failed to write blob").caused_by(std::move(written).error()));
    return {};
}

Result<std::vector<std::uint8_t>> read_blob(formats::files::BufferedReader& reader) {
    std::uint8_t length[8];
    if (auto read = reader.read_exact(length); !read)
        return unexpected(Error::io("Failed to read blob length").caused_by(std::move(read).error()));
    std::uint64_t n = 0;
    // Each byte is widened first, as it would otherwise promote to int and be shifted too far.
    // Bytes 2C 01 followed by six zeros give 300.
    for (int i = 0; i < 8; ++i) n |= std::uint64_t{length[i]} << (8 * i);

    const auto short_read = [] {
        return Error::io("Failed to read blob")
            .caused_by(Error::io(formats::files::kShortReadText));
    };
    // Reports the same error chain as a truncated read, so callers see one kind of failure for
    // both. An empty blob passes and yields an empty vector.
    if (n > reader.remaining()) return unexpected(short_read());
    std::vector<std::uint8_t> out(n);
    if (auto read = reader.read_exact(out); !read)
        return unexpected(Error::io("Failed to read blob").caused_by(std::move(read).error()));
    return out;
}

}  // namespace qv::render::ibl
