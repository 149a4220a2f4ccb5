// IEEE 754 binary16 conversions of the table payloads: half to float is
// exact (subnormals kept), float to half rounds to nearest with ties to
// even, overflowing to infinity and keeping NaN a NaN.
#pragma once

#include <cstdint>

namespace qv::render::atmosphere {

float half_to_f32(std::uint16_t half) noexcept;
std::uint16_t f32_to_half(float value) noexcept;

// Whether the half is an infinity or a NaN (exponent bits all ones).
constexpr bool half_is_non_finite(std::uint16_t half) noexcept { return (half & 0x7C00u) == 0x7C00u; }

}  // namespace qv::render::atmosphere
