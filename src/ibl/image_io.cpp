/*
 * Converts between 32-bit and 16-bit floats, adds and removes row padding, resizes float images
 * and stores byte blobs behind a length. pad_image_rows and strip_image_padding are opposite
 * steps, and write_blob and read_blob must agree on the 8-byte little-endian length. The image
 * helpers do not check that their spans are long enough for the sizes given, so callers have to
 * ensure it.
 */
#include "ibl/image_io.hpp"

#include <algorithm>
#include <cstring>

namespace qv::ibl {

std::uint16_t float_to_half(float value) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    std::uint32_t mantissa = bits & 0x7fffffu;

    if (exponent == 0xffu) {  // infinity or NaN (kept quiet)
        // Setting 0x200 keeps a NaN from turning into infinity when its payload sits only in the
        // 13 bits shifted out.
        return static_cast<std::uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
    }
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (e <= 0) {
        // Subnormal half (or zero): shift the full significand into place
        // and round to nearest even on the bits shifted out.
        if (e < -10) return static_cast<std::uint16_t>(sign);
        mantissa |= 0x800000u;
        // One more than the 13 of normal numbers at e = 0, because a subnormal has no implicit
        // leading bit. For 2^-24, e is -9 and the shift 23, which turns 0x800000 into 1, the
        // smallest half.
        const int shift = 14 - e;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
    // For 65520, e is 30, the kept mantissa 0x3ff and the rest 0x1000: a tie on an odd value, so
    // it rounds up to 0x7c00, infinity.
    const std::uint32_t rest = mantissa & 0x1fffu;
    // A carry out of the mantissa moves into the exponent, up to infinity.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
}

float half_to_float(std::uint16_t h) noexcept {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1fu;
    std::uint32_t mantissa = h & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Shifts until the leading one reaches the implicit bit at 0x400, with e ending one
            // below the number of shifts. 0x0001 takes 10 shifts, so e is 9 and the exponent field
            // 103, which is 2^-24.
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400u) == 0);
            bits = sign | (static_cast<std::uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 0x1fu) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

PaddedRows pad_image_rows(std::span<const std::uint8_t> tight, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t row = std::uint64_t{width} * 8;
    // Rounds up to a multiple of kCopyAlignment; an already aligned row keeps its size and takes
    // the single-copy path below.
    const std::uint64_t padded = (row + kCopyAlignment - 1) / kCopyAlignment * kCopyAlignment;
    PaddedRows out;
    out.bytes_per_row = static_cast<std::uint32_t>(padded);
    if (padded == row) {
        out.bytes.assign(tight.begin(), tight.begin() + static_cast<std::ptrdiff_t>(row * height));
        return out;
    }
    // Filling with zeros first gives the gap after each row a fixed value, so the output depends
    // on the image alone.
    out.bytes.assign(padded * height, 0);
    for (std::uint64_t r = 0; r < height; ++r)
        std::memcpy(out.bytes.data() + r * padded, tight.data() + r * row, row);
    return out;
}

void strip_image_padding(std::span<const std::uint8_t> padded, std::uint32_t row_bytes,
                         std::uint32_t padded_row_bytes, std::uint32_t rows, std::vector<std::uint8_t>& out) {
    // Rows are appended and out is not cleared, so several images can be collected in one vector.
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
        // Picks a source row by division rounding down: going from 4 rows to 2, y = 0 and 1 read
        // rows 0 and 2. Since y < dst_height the result stays below src_height, provided the
        // source is not empty.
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
        // The edge stops shrinking at 1, and the test against 32 avoids an undefined shift. Size 4
        // with 3 levels, six faces and 8-byte texels gives (16 + 4 + 1) * 6 * 8 = 1008.
        const std::uint64_t edge = std::max<std::uint64_t>(level < 32 ? size >> level : 0, 1);
        total += edge * edge * kCubeFaceCount * texel_bytes;
    }
    return total;
}

Result<void, std::string> write_blob(formats::BufferedWriter& writer, std::span<const std::uint8_t> bytes) {
    std::uint8_t length[8];
    const std::uint64_t n = bytes.size();
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(n >> (8 * i));
    if (auto written = writer.write(length); !written)
        return unexpected("Failed to write blob length: " + written.error().message());
    if (auto written = writer.write(bytes); !written)
        return unexpected("Failed to write blob: " + written.error().message());
    return {};
}

Result<std::vector<std::uint8_t>, std::string> read_blob(formats::BufferedReader& reader) {
    std::uint8_t length[8];
    if (auto read = reader.read_exact(length); !read)
        return unexpected("Failed to read blob length: " + read.error().message());
    std::uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n |= std::uint64_t{length[i]} << (8 * i);

    const auto short_read = [] {
        return "Failed to read blob: " + IoError::other(std::string(formats::kShortReadText)).display();
    };
    const std::optional<std::uint64_t> left = reader.remaining();
    // A length larger than the file can hold is refused here, before the resize below would
    // allocate for it.
    if (left && n > *left) return unexpected(short_read());
    // Without a known file length, the buffer grows only as data arrives.
    constexpr std::uint64_t kStep = std::uint64_t{1} << 20;
    std::vector<std::uint8_t> out;
    if (left) out.resize(n);
    std::uint64_t done = 0;
    while (done < n) {
        // With a known length one read takes everything; otherwise 2.5 MiB arrives in steps of 1,
        // 1 and 0.5 MiB. A length of 0 skips the loop and yields an empty blob.
        const std::uint64_t step = left ? n : std::min(kStep, n - done);
        if (!left) out.resize(done + step);
        if (auto read = reader.read_exact(std::span(out).subspan(done, step)); !read)
            return unexpected("Failed to read blob: " + read.error().message());
        done += step;
    }
    return out;
}

}  // namespace qv::ibl
