#include "geo/cog/sample_decoding.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

namespace qv::cog {

namespace {

// Product of the row stride and the row count, or nothing on overflow.
bool checked_total(std::uint64_t bytes_per_sample, std::uint64_t width, std::uint64_t height, std::uint64_t& total) {
    std::uint64_t stride = 0;
    if (__builtin_mul_overflow(bytes_per_sample, width, &stride)) return false;
    return !__builtin_mul_overflow(stride, height, &total);
}

// Both predictors rewrite width x height samples in place: the buffer must
// hold all of them before the first row is touched.
CogResult<void> check_predictor_payload(std::size_t size, std::uint32_t bytes_per_sample, std::uint32_t width,
                                        std::uint32_t height) {
    std::uint64_t total = 0;
    if (!checked_total(bytes_per_sample, width, height, total)) {
        return fail(CogError::invalid_ifd("predictor payload size overflow"));
    }
    if (size < total) {
        return fail(CogError::invalid_ifd("Data too short for predictor: " + std::to_string(size) + " < " +
                                          std::to_string(total)));
    }
    return {};
}

template <class T>
T load_le(const std::uint8_t* p) {
    using U = std::make_unsigned_t<T>;
    U bits = 0;
    for (std::size_t b = 0; b < sizeof(T); ++b) bits |= static_cast<U>(U{p[b]} << (8 * b));
    return static_cast<T>(bits);
}

template <class Unsigned>
void prefix_sum_row(std::uint8_t* row, std::uint32_t width) {
    Unsigned previous = load_le<Unsigned>(row);
    for (std::uint32_t i = 1; i < width; ++i) {
        std::uint8_t* p = row + static_cast<std::size_t>(i) * sizeof(Unsigned);
        const Unsigned sum = static_cast<Unsigned>(load_le<Unsigned>(p) + previous);
        for (std::size_t b = 0; b < sizeof(Unsigned); ++b) p[b] = static_cast<std::uint8_t>(sum >> (8 * b));
        previous = sum;
    }
}

std::string short_message(const char* type) { return std::string("Data too short for ") + type; }

}  // namespace

CogResult<std::uint32_t> sample_bytes(std::uint16_t bits, std::uint16_t format) {
    if (bits == 8) return 1u;  // any format but signed reads as unsigned bytes
    if (bits == 16 && (format == 1 || format == 2)) return 2u;
    if (bits == 32 && (format == 2 || format == 3)) return 4u;
    if (bits == 64 && format == 3) return 8u;
    return fail(CogError::unsupported_sample_format(bits, format));
}

CogResult<void> apply_predictor(std::vector<std::uint8_t>& bytes, std::uint32_t bytes_per_sample,
                                std::uint32_t width, std::uint32_t height) {
    if (bytes_per_sample != 1 && bytes_per_sample != 2 && bytes_per_sample != 4 && bytes_per_sample != 8) {
        return fail(CogError::invalid_ifd("Unsupported predictor sample width: " + std::to_string(bytes_per_sample)));
    }
    QV_TRY(check_predictor_payload(bytes.size(), bytes_per_sample, width, height));
    if (width < 2) return {};
    const std::size_t stride = static_cast<std::size_t>(bytes_per_sample) * width;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = bytes.data() + stride * y;
        switch (bytes_per_sample) {
            case 1: prefix_sum_row<std::uint8_t>(row, width); break;
            case 2: prefix_sum_row<std::uint16_t>(row, width); break;
            case 4: prefix_sum_row<std::uint32_t>(row, width); break;
            default: prefix_sum_row<std::uint64_t>(row, width); break;
        }
    }
    return {};
}

CogResult<void> apply_float_predictor(std::vector<std::uint8_t>& bytes, std::uint32_t bytes_per_sample,
                                      std::uint32_t width, std::uint32_t height) {
    if (bytes_per_sample != 2 && bytes_per_sample != 4 && bytes_per_sample != 8) {
        return fail(CogError::invalid_ifd("Unsupported predictor sample width: " + std::to_string(bytes_per_sample)));
    }
    QV_TRY(check_predictor_payload(bytes.size(), bytes_per_sample, width, height));
    const std::size_t stride = static_cast<std::size_t>(bytes_per_sample) * width;
    std::vector<std::uint8_t> planes(stride);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = bytes.data() + stride * y;
        for (std::size_t i = 1; i < stride; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - 1]);
        std::memcpy(planes.data(), row, stride);
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::uint32_t b = 0; b < bytes_per_sample; ++b) {
                // Plane 0 holds the most significant bytes.
                row[static_cast<std::size_t>(x) * bytes_per_sample + (bytes_per_sample - 1 - b)] =
                    planes[static_cast<std::size_t>(b) * width + x];
            }
        }
    }
    return {};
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
    if (!checked_total(bps, layout.width, layout.height, needed) || needed > SIZE_MAX / 4) {
        return fail(CogError::invalid_ifd("tile byte size overflow"));
    }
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
    const int kind = layout.bits_per_sample == 8 ? (layout.sample_format == 2 ? 82 : 81)
                                                : layout.bits_per_sample * 10 + layout.sample_format;
    switch (kind) {
        case 81: for (std::size_t i = 0; i < n; ++i) heights[i] = static_cast<float>(p[i]); break;
        case 82: for (std::size_t i = 0; i < n; ++i) heights[i] = static_cast<float>(static_cast<std::int8_t>(p[i])); break;
        case 161: for (std::size_t i = 0; i < n; ++i) heights[i] = static_cast<float>(load_le<std::uint16_t>(p + 2 * i)); break;
        case 162: for (std::size_t i = 0; i < n; ++i) heights[i] = static_cast<float>(load_le<std::int16_t>(p + 2 * i)); break;
        case 322: for (std::size_t i = 0; i < n; ++i) heights[i] = static_cast<float>(load_le<std::int32_t>(p + 4 * i)); break;
        case 323: for (std::size_t i = 0; i < n; ++i) heights[i] = std::bit_cast<float>(load_le<std::uint32_t>(p + 4 * i)); break;
        default: for (std::size_t i = 0; i < n; ++i) heights[i] = static_cast<float>(std::bit_cast<double>(load_le<std::uint64_t>(p + 8 * i))); break;
    }
    return heights;
}

}  // namespace qv::cog
