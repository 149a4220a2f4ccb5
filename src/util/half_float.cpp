/*
 * Converts little-endian 16-bit floats to 32-bit floats, with the F16C instructions where the CPU
 * has them and with integer bit operations elsewhere. halves_to_floats picks the path at run time;
 * the portable function can also be called directly. Both take two bytes per value, so a trailing
 * odd byte is ignored.
 */
#include "util/half_float.hpp"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_HAS_F16C_PATH 1
#else
#define QV_HAS_F16C_PATH 0
#endif

namespace qv::readback {
namespace {

std::uint16_t half_at(std::span<const std::uint8_t> bytes, std::size_t i) noexcept {
    return static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

#if QV_HAS_F16C_PATH
// The target attribute enables these instructions for this function alone, so it may be called
// only after hardware_half_conversion returned true. With 19 halves, two rounds convert 16 and the
// scalar loop the last 3, so no load runs past the input. Loads and stores accept unaligned
// addresses.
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
        // The exponent bias changes from 15 to 127, hence 112. For 0x3C00 the exponent 15 becomes
        // 127 and the result is 1.0.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        // Keeps the sign, so negative zero survives.
        bits = sign;
    } else {
        // Subnormal half: normalise; every one is a normal float.
        std::uint32_t e = 113;
        // Shifts until the implicit leading bit is reached. For 0x0001 that takes ten shifts, e
        // falls from 113 to 103, and the result is 2^-24.
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

bool hardware_half_conversion() noexcept {
#if QV_HAS_F16C_PATH
    // AVX is checked as well because the conversion writes 256-bit registers.
    static const bool available = __builtin_cpu_supports("avx") && __builtin_cpu_supports("f16c");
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

}  // namespace qv::readback
