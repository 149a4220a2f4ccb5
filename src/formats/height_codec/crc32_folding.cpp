#include "formats/height_codec/crc32_folding.hpp"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::formats::height_codec::format {

std::uint32_t crc32_tables(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return crc;
    return static_cast<std::uint32_t>(::crc32_z(crc, bytes.data(), bytes.size()));
}

#if defined(__x86_64__)

namespace {

#define QV_CLMUL __attribute__((target("pclmul,sse4.1")))

QV_CLMUL inline __m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// x times the constants (x^(n+32) and x^(n−32) mod P, bit-reflected, for a
// fold over n bits), added to the data n bits on.
QV_CLMUL inline __m128i fold(__m128i x, __m128i constants, __m128i data) {
    const __m128i low = _mm_clmulepi64_si128(x, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), data);
}

// The register of one 128-bit lane, with the `length` bytes at p (a
// multiple of 16) folded in one by one, reduced to the 32-bit CRC register:
// 128 bits to 64 appending 32 zero bits, 64 to 32, then Barrett.
QV_CLMUL std::uint32_t reduce_lane(__m128i x1, const std::uint8_t* p, std::size_t length) {
    const __m128i by_128 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    for (; length >= 16; p += 16, length -= 16) x1 = fold(x1, by_128, load16(p));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, by_128, 0x10));
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i by_64 = _mm_set_epi64x(0, 0x163cd6124);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), by_64, 0x00));
    // Barrett reduction: the polynomial and its quotient constant.
    const __m128i barrett = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

// The CRC register (the complement of zlib's value) after `length` bytes, a
// multiple of 16 and at least 64: four 128-bit lanes folded 512 bits at a
// time, then into one, then reduced.
QV_CLMUL std::uint32_t fold_register(std::uint32_t state, const std::uint8_t* p, std::size_t length) {
    __m128i x1 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x2 = load16(p + 16);
    __m128i x3 = load16(p + 32);
    __m128i x4 = load16(p + 48);
    p += 64;
    length -= 64;
    const __m128i by_512 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    for (; length >= 64; p += 64, length -= 64) {
        x1 = fold(x1, by_512, load16(p));
        x2 = fold(x2, by_512, load16(p + 16));
        x3 = fold(x3, by_512, load16(p + 32));
        x4 = fold(x4, by_512, load16(p + 48));
    }
    const __m128i by_128 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    x1 = fold(x1, by_128, x2);
    x1 = fold(x1, by_128, x3);
    x1 = fold(x1, by_128, x4);
    return reduce_lane(x1, p, length);
}

#define QV_WIDE_CLMUL __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))

QV_WIDE_CLMUL inline __m256i load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// fold on both 128-bit lanes at once.
QV_WIDE_CLMUL inline __m256i fold_wide(__m256i x, __m256i constants, __m256i data) {
    const __m256i low = _mm256_clmulepi64_epi128(x, constants, 0x00);
    const __m256i high = _mm256_clmulepi64_epi128(x, constants, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), data);
}

// As fold_register, for `length` at least 128: eight 128-bit lanes in four
// 256-bit registers folded 1024 bits at a time, so that twice the bytes a
// step keep the multiplier busy, then into one lane.
QV_WIDE_CLMUL std::uint32_t fold_register_wide(std::uint32_t state, const std::uint8_t* p, std::size_t length) {
    __m256i x1 = _mm256_xor_si256(load32(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(state))));
    __m256i x2 = load32(p + 32);
    __m256i x3 = load32(p + 64);
    __m256i x4 = load32(p + 96);
    p += 128;
    length -= 128;
    const __m256i by_1024 = _mm256_broadcastsi128_si256(_mm_set_epi64x(0x14a7fe880, 0x1e88ef372));
    for (; length >= 128; p += 128, length -= 128) {
        x1 = fold_wide(x1, by_1024, load32(p));
        x2 = fold_wide(x2, by_1024, load32(p + 32));
        x3 = fold_wide(x3, by_1024, load32(p + 64));
        x4 = fold_wide(x4, by_1024, load32(p + 96));
    }
    const __m256i by_256 = _mm256_broadcastsi128_si256(_mm_set_epi64x(0x15a546366, 0x0f1da05aa));
    x1 = fold_wide(x1, by_256, x2);
    x1 = fold_wide(x1, by_256, x3);
    x1 = fold_wide(x1, by_256, x4);
    const __m128i by_128 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i lane = fold(_mm256_castsi256_si128(x1), by_128, _mm256_extracti128_si256(x1, 1));
    return reduce_lane(lane, p, length);
}

}  // namespace

CrcFolding crc32_widest_folding() {
    static const CrcFolding widest = [] {
        if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse4.1")) return CrcFolding::none;
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq")) return CrcFolding::lanes256;
        return CrcFolding::lanes128;
    }();
    return widest;
}

std::uint32_t crc32_folded_up_to(CrcFolding widest, std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    const CrcFolding folding = std::min(widest, crc32_widest_folding());
    if (bytes.size() < 64 || folding == CrcFolding::none) return crc32_tables(crc, bytes);
    const std::size_t folded = bytes.size() & ~std::size_t{15};
    const std::uint32_t state = folding == CrcFolding::lanes256 && folded >= 128
                                    ? ~fold_register_wide(~crc, bytes.data(), folded)
                                    : ~fold_register(~crc, bytes.data(), folded);
    return crc32_tables(state, bytes.subspan(folded));
}

#else

CrcFolding crc32_widest_folding() { return CrcFolding::none; }

std::uint32_t crc32_folded_up_to(CrcFolding, std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return crc32_tables(crc, bytes);
}

#endif

bool crc32_folding_available() { return crc32_widest_folding() != CrcFolding::none; }

std::uint32_t crc32_folded(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    return crc32_folded_up_to(crc32_widest_folding(), crc, bytes);
}

}  // namespace qv::formats::height_codec::format
