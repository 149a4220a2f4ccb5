#include "foundation/util/half_float.hpp"

#include <bit>
#include <cstring>

#include "foundation/util/le_bytes.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QV_HAS_F16C_PATH 1
#else
#define QV_HAS_F16C_PATH 0
#endif

namespace qv::foundation::util {
namespace {

std::uint16_t half_at(std::span<const std::uint8_t> bytes, std::size_t i) noexcept {
    return load_le<std::uint16_t>(bytes.data() + 2 * i);
}

#if QV_HAS_F16C_PATH
__attribute__((target("avx,f16c"))) void convert_f16c(std::span<const std::uint8_t> bytes, float* out,
                                                       std::size_t count) {
    std::size_t i = 0;
    // The target is little-endian, so the bytes are the halves as stored.
    for (; i + 8 <= count; i += 8) {
        const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + 2 * i));
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(halves));
    }
    for (; i < count; ++i) out[i] = _cvtsh_ss(half_at(bytes, i));
}
#endif

}  // namespace

float half_to_float(std::uint16_t half) noexcept {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0x1F) {
        // Infinity, or a NaN made quiet with its payload kept.
        bits = sign | 0x7F800000u | (mantissa << 13) | (mantissa != 0 ? 0x00400000u : 0u);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise; every one is a normal float.
        std::uint32_t e = 113;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

std::uint16_t float_to_half(float value) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    std::uint32_t mantissa = bits & 0x7fffffu;

    if (exponent == 0xffu) {  // infinity or NaN (kept quiet)
        return static_cast<std::uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
    }
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (e <= 0) {
        // Subnormal half (or zero): shift the full significand into place
        // and round to nearest even on the bits shifted out.
        if (e < -10) return static_cast<std::uint16_t>(sign);
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    // A carry out of the mantissa moves into the exponent, up to infinity.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
}

bool hardware_half_conversion() noexcept {
#if QV_HAS_F16C_PATH
    // F16C is read from CPUID itself: not every compiler's
    // __builtin_cpu_supports knows the feature's name (clang 14 does not).
    static const bool available = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __builtin_cpu_supports("avx") && __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
    }();
    return available;
#else
    return false;
#endif
}

std::vector<float> halves_to_floats_portable(std::span<const std::uint8_t> little_endian) {
    std::vector<float> out(little_endian.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = half_to_float(half_at(little_endian, i));
    return out;
}

std::vector<float> halves_to_floats(std::span<const std::uint8_t> little_endian) {
#if QV_HAS_F16C_PATH
    if (hardware_half_conversion()) {
        std::vector<float> out(little_endian.size() / 2);
        convert_f16c(little_endian, out.data(), out.size());
        return out;
    }
#endif
    return halves_to_floats_portable(little_endian);
}

}  // namespace qv::foundation::util
