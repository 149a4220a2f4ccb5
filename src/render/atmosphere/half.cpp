#include "render/atmosphere/half.hpp"

#include <bit>
#include <cmath>

namespace qv::render::atmosphere {

float half_to_f32(std::uint16_t half) noexcept {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
    if (mantissa == 0) return std::bit_cast<float>(sign);
    // Subnormal: mantissa x 2^-24, exact in single precision.
    const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
    return sign ? -magnitude : magnitude;
}

std::uint16_t f32_to_half(float value) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u) {  // infinity or NaN
        if (magnitude == 0x7F800000u) return sign | 0x7C00u;
        return sign | 0x7E00u | static_cast<std::uint16_t>((magnitude >> 13) & 0x3FFu);
    }
    // From 65520 on, the value rounds to infinity.
    if (magnitude >= 0x477FF000u) return sign | 0x7C00u;
    if (magnitude >= 0x38800000u) {  // normal half range, from 2^-14
        const std::uint32_t exponent = (magnitude >> 23) - 112u;
        const std::uint32_t mantissa = magnitude & 0x7FFFFFu;
        std::uint32_t half = (exponent << 10) | (mantissa >> 13);
        const std::uint32_t rest = mantissa & 0x1FFFu;
        // Round to nearest, ties to even; a carry into the exponent is right.
        if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
        return sign | static_cast<std::uint16_t>(half);
    }
    // Subnormal halves (or zero): units of 2^-24, rounded to even by the
    // hardware conversion of an exactly scaled float.
    const float scaled = std::bit_cast<float>(magnitude) * 0x1p24f;
    const float rounded = std::nearbyint(scaled);  // default mode: ties to even
    return sign | static_cast<std::uint16_t>(rounded);
}

}  // namespace qv::render::atmosphere
