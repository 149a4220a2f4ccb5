#include "formats/height_codec/quantize.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "formats/height_codec/integer_limits.hpp"

namespace qv::formats::height_codec {

namespace {

using u128 = unsigned __int128;

struct Decomposed {
    std::uint64_t mantissa;  // with the hidden bit, or the raw significand of a subnormal
    int exponent;            // value = mantissa × 2^exponent
};

Decomposed decompose(float magnitude) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude) & 0x7FFFFFFFu;
    const std::uint32_t biased = bits >> 23;
    const std::uint32_t fraction = bits & 0x7FFFFFu;
    if (biased == 0) return {fraction, -149};
    return {fraction | 0x800000u, static_cast<int>(biased) - 150};
}

// N / D rounded to nearest, ties to the even quotient.
u128 divide_round_even(u128 n, u128 d) {
    u128 q = n / d;
    const u128 r = n % d;
    if (2 * r > d || (2 * r == d && (q & 1) != 0)) ++q;
    return q;
}

double candidate_distance(float x, std::int64_t candidate, float step) {
    const float r = static_cast<float>(candidate) * step;
    return std::fabs(static_cast<double>(x) - static_cast<double>(r));
}

bool is_even(std::int64_t v) { return (v & 1) == 0; }

// The nearer of two candidates; equal distances go to the even one, then to
// the smaller magnitude.
std::int64_t nearer(float x, float step, std::int64_t a, std::int64_t b) {
    const double da = candidate_distance(x, a, step);
    const double db = candidate_distance(x, b, step);
    if (da < db) return a;
    if (db < da) return b;
    if (is_even(a) != is_even(b)) return is_even(a) ? a : b;
    return std::llabs(a) <= std::llabs(b) ? a : b;
}

}  // namespace

float dequantize(const QuantizedSample& sample, float step) {
    if (sample.kind == SampleKind::Lattice) return static_cast<float>(sample.q()) * step;
    return std::bit_cast<float>(sample.value);
}

namespace predict {

QvxzResult<std::vector<QuantizedSample>> quantize_source(std::span<const float> heights, float step, float bound) {
    if (!std::isfinite(step) || !(step > 0.0f) || !std::isfinite(bound) || bound < 0.0f)
        return unexpected(QvxzError::invalid_argument("quantization step/bound must be finite and positive"));
    const Decomposed s = decompose(step);
    std::vector<QuantizedSample> out;
    out.reserve(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const float x = heights[i];
        if (std::isnan(x)) {
            out.push_back({SampleKind::Nodata, std::bit_cast<std::uint32_t>(x)});
            continue;
        }
        if (std::isinf(x)) return unexpected(QvxzError::invalid_argument("infinite height at sample " + std::to_string(i)));
        auto outside = [i] {
            return unexpected(
                QvxzError::invalid_argument("height at sample " + std::to_string(i) + " is outside the qvxz v1 i32 lattice"));
        };
        u128 q0 = 0;
        if (x != 0.0f) {
            const Decomposed m = decompose(x);
            const int d = m.exponent - s.exponent;
            // A mantissa of at least 1 over one below 2^24 puts every
            // quotient from d = 56 on above 2^32: outside the lattice, and
            // beyond what 128-bit numerators could hold at the top of the range.
            if (d >= 56) return outside();
            if (d >= 0) {
                q0 = divide_round_even(u128{m.mantissa} << d, u128{s.mantissa});
            } else if (d >= -60) {
                q0 = divide_round_even(u128{m.mantissa}, u128{s.mantissa} << -d);
            }
            // Below that the divisor is over 2^61 against a numerator under
            // 2^24: the quotient rounds to 0.
        }
        const bool negative = std::signbit(x);
        const u128 limit = negative ? (u128{1} << 31) : (u128{1} << 31) - 1;
        if (q0 > limit) return outside();
        const std::int64_t signed_q0 = negative ? -static_cast<std::int64_t>(q0) : static_cast<std::int64_t>(q0);
        std::int64_t chosen = signed_q0;
        if (fits_i32(signed_q0 - 1)) chosen = nearer(x, step, signed_q0 - 1, signed_q0);
        if (fits_i32(signed_q0 + 1)) chosen = nearer(x, step, chosen, signed_q0 + 1);
        const float r = static_cast<float>(chosen) * step;
        if (!std::isfinite(r) || chosen == std::numeric_limits<std::int32_t>::min() || std::fabs(r - x) > bound) {
            out.push_back({SampleKind::Raw, std::bit_cast<std::uint32_t>(x)});
        } else {
            out.push_back(QuantizedSample::lattice(static_cast<std::int32_t>(chosen)));
        }
    }
    return out;
}

}  // namespace predict

}  // namespace qv::formats::height_codec
