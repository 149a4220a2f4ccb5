// Float-to-integer conversions that saturate instead of overflowing: values
// beyond the range become its end, NaN becomes 0. Plain casts of such values
// are undefined behaviour, and the clipmap code meets them on hostile input.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace qv::terrain::clipmap {

inline std::uint32_t saturating_u32(double value) noexcept {
    if (!(value > 0.0)) return 0;  // negatives, zero and NaN
    if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

inline std::int64_t saturating_i64(double value) noexcept {
    if (std::isnan(value)) return 0;
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

// 2^exponent as f32 (+inf once it no longer fits).
inline float pow2f(std::uint64_t exponent) noexcept {
    return exponent > 200 ? std::numeric_limits<float>::infinity() : std::ldexp(1.0f, static_cast<int>(exponent));
}

}  // namespace qv::terrain::clipmap
