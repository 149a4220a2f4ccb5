// Range checks shared by the codec's integer arithmetic.
#pragma once

#include <cstdint>
#include <limits>

namespace qv::formats::height_codec {

inline constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

inline constexpr bool fits_i32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// Whether f32 bits hold a finite value (not an infinity or a NaN).
inline constexpr bool finite_f32_bits(std::uint32_t bits) { return (bits & 0x7F800000u) != 0x7F800000u; }

}  // namespace qv::formats::height_codec
