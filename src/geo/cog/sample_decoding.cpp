/*
 * Checks a tile's layout and size, then turns its bytes into heights in a fixed order: copy, byte
 * swap, predictor, conversion. decode_heights drives it all: sample_bytes fixes the sample width
 * and refuses unsupported pairs, checked_total sizes the tile, and the two predictor functions
 * work in place on the private copy. The later steps do no bounds checks of their own, so they
 * rely on the size test having passed.
 */
#include "geo/cog/sample_decoding.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

#include "formats/tiff/predictor.hpp"

namespace qv::geo::cog {

namespace {

// Product of the row stride and the row count, or nothing on overflow.
bool checked_total(std::uint64_t bytes_per_sample, std::uint64_t width, std::uint64_t height, std::uint64_t& total) {
    std::uint64_t stride = 0;
    if (__builtin_mul_overflow(bytes_per_sample, width, &stride)) return false;
    // With 32-bit dimensions this second product is the one that can wrap: 8 bytes x 2^32 wide is
    // 2^35, and 2^32 rows of that would be 2^67.
    return !__builtin_mul_overflow(stride, height, &total);
}

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters. Bytes
// FF FE give 0xFEFF, which is 65279 as uint16_t and -257 as int16_t.
template <class T>
T load_le(const std::uint8_t* p) {
    using U = std::make_unsigned_t<T>;
    U bits = 0;
    for (std::size_t b = 0; b < sizeof(T); ++b) bits |= static_cast<U>(U{p[b]} << (8 * b));
    return static_cast<T>(bits);
}

std::string short_message(const char* type) { return std::string("Data too short for ") + type; }

}  // namespace

// The pairs accepted here must match the conversion cases in decode_heights, whose default branch
// takes whatever is left to be 64-bit floating point. Unsigned 32-bit (32, 1) and 16-bit floating
// point (16, 3) are refused, for instance.
CogResult<std::uint32_t> sample_bytes(std::uint16_t bits, std::uint16_t format) {
    if (bits == 8) return 1u;  // any format but signed reads as unsigned bytes
    if (bits == 16 && (format == 1 || format == 2)) return 2u;
    if (bits == 32 && (format == 2 || format == 3)) return 4u;
    if (bits == 64 && format == 3) return 8u;
    return fail(CogError::unsupported_sample_format(bits, format));
}

namespace {

CogResult<void> as_ifd_error(formats::tiff::TiffResult<void> result) {
    if (!result) return fail(CogError::invalid_ifd(result.error().text()));
    return {};
}

}  // namespace

// Sums wrap at the sample's width: an 8-bit row stored as 250, 10 becomes 250, 4, since 260 - 256
// = 4.
CogResult<void> apply_predictor(std::vector<std::uint8_t>& bytes, std::uint32_t bytes_per_sample,
                                std::uint32_t width, std::uint32_t height) {
    return as_ifd_error(formats::tiff::undo_horizontal_predictor(bytes, {bytes_per_sample, width, height, 1}));
}

CogResult<void> apply_float_predictor(std::vector<std::uint8_t>& bytes, std::uint32_t bytes_per_sample,
                                      std::uint32_t width, std::uint32_t height) {
    return as_ifd_error(formats::tiff::undo_floating_point_predictor(bytes, {bytes_per_sample, width, height, 1}));
}

CogResult<std::vector<float>> decode_heights(std::span<const std::uint8_t> bytes, const SampleLayout& layout) {
    auto width_bytes = sample_bytes(layout.bits_per_sample, layout.sample_format);
    if (!width_bytes) return fail(std::move(width_bytes).error());
    const std::uint32_t bps = *width_bytes;
    if (layout.predictor != 1 && layout.predictor != 2 && layout.predictor != 3) {
        return fail(CogError::invalid_ifd("Unsupported TIFF predictor: " + std::to_string(layout.predictor)));
    }
    // Byte planes of integers are no format any writer makes: undoing them
    // would turn a mislabelled file into plausible wrong heights.
    if (layout.predictor == 3 && layout.sample_format != 3) {
        return fail(CogError::invalid_ifd(
            "the floating-point predictor (3) applies to floating-point samples, not to " +
            std::to_string(layout.bits_per_sample) + "-bit samples of SampleFormat " +
            std::to_string(layout.sample_format)));
    }
    std::uint64_t needed = 0;
    // The SIZE_MAX / 4 bound also covers the float output: there are at most `needed` samples, at
    // 4 bytes each. A 256 x 256 tile of 16-bit samples needs 131072 bytes and yields 65536
    // heights.
    if (!checked_total(bps, layout.width, layout.height, needed) || needed > SIZE_MAX / 4) {
        return fail(CogError::invalid_ifd("tile byte size overflow"));
    }
    // Surplus bytes are tolerated and left out of the copy below; only a shortfall is an error.
    if (bytes.size() < needed) {
        switch (layout.bits_per_sample) {
            case 8: return fail(CogError::invalid_ifd(short_message(layout.sample_format == 2 ? "i8" : "u8")));
            case 16: return fail(CogError::invalid_ifd(short_message(layout.sample_format == 2 ? "i16" : "u16")));
            case 32:
                if (layout.sample_format == 2) return fail(CogError::invalid_ifd(short_message("i32")));
                return fail(CogError::invalid_ifd("Data too short: " + std::to_string(bytes.size()) + " < " +
                                                  std::to_string(needed)));
            default: return fail(CogError::invalid_ifd(short_message("f64")));
        }
    }
    // Little-endian samples from here on; the floating-point predictor
    // rebuilds them from byte planes and so needs no swap.
    std::vector<std::uint8_t> samples(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(needed));
    if (layout.predictor == 3) {
        auto undone = apply_float_predictor(samples, bps, layout.width, layout.height);
        if (!undone) return fail(std::move(undone).error());
    } else {
        // The swap has to come before the horizontal predictor, which adds whole little-endian
        // samples: carries between the bytes would run the wrong way in unswapped data. `needed`
        // is a multiple of bps, so the last reversal ends exactly at the buffer's end.
        if (layout.big_endian && bps > 1) {
            for (std::size_t i = 0; i < samples.size(); i += bps) std::reverse(samples.begin() + i, samples.begin() + i + bps);
        }
        if (layout.predictor == 2) {
            auto undone = apply_predictor(samples, bps, layout.width, layout.height);
            if (!undone) return fail(std::move(undone).error());
        }
    }
    const std::size_t n = static_cast<std::size_t>(needed / bps);
    std::vector<float> heights(n);
    const std::uint8_t* p = samples.data();
    // Bits and format packed into one number: signed 16-bit is 16 * 10 + 2 = 162, 32-bit float is
    // 323. Eight-bit samples collapse to 82 for signed and 81 for every other format, as
    // sample_bytes accepts them all.
    const int kind = layout.bits_per_sample == 8 ? (layout.sample_format == 2 ? 82 : 81)
                                                : layout.bits_per_sample * 10 + layout.sample_format;
    switch (kind) {
        case 81: for (std::size_t i = 0; i < n; ++i) heights[i] = static_cast<float>(p[i]); break;
        case 82: for (std::size_t i = 0; i < n; ++i) heights[i] = static_cast<float>(static_cast<std::int8_t>(p[i])); break;
        case 161: for (std::size_t i = 0; i < n; ++i) heights[i] = static_cast<float>(load_le<std::uint16_t>(p + 2 * i)); break;
        case 162: for (std::size_t i = 0; i < n; ++i) heights[i] = static_cast<float>(load_le<std::int16_t>(p + 2 * i)); break;
        // A float holds integers exactly only up to 2^24, so larger ones may round: 16777217
        // becomes 16777216.
        case 322: for (std::size_t i = 0; i < n; ++i) heights[i] = static_cast<float>(load_le<std::int32_t>(p + 4 * i)); break;
        case 323: for (std::size_t i = 0; i < n; ++i) heights[i] = std::bit_cast<float>(load_le<std::uint32_t>(p + 4 * i)); break;
        // Only 64-bit floating point gets here; narrowing to float rounds the value.
        default: for (std::size_t i = 0; i < n; ++i) heights[i] = static_cast<float>(std::bit_cast<double>(load_le<std::uint64_t>(p + 8 * i))); break;
    }
    return heights;
}

}  // namespace qv::geo::cog
