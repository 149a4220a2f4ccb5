#include "formats/height_codec/short_codes.hpp"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::height_codec::decode {

#if defined(__x86_64__)

namespace {

// For each set of code starts among eight bytes (bit i: byte i starts a
// code), the shuffle that moves the 16-bit values at those bytes to the
// front, in order.
struct PackShuffles {
    alignas(16) std::array<std::array<std::uint8_t, 16>, 256> shuffle{};
};

constexpr PackShuffles make_pack_shuffles() {
    PackShuffles t;
    for (unsigned starts = 0; starts < 256; ++starts) {
        unsigned k = 0;
        for (unsigned i = 0; i < 8; ++i)
            if (starts & (1u << i)) {
                t.shuffle[starts][2 * k] = static_cast<std::uint8_t>(2 * i);
                t.shuffle[starts][2 * k + 1] = static_cast<std::uint8_t>(2 * i + 1);
                ++k;
            }
        for (; k < 8; ++k) t.shuffle[starts][2 * k] = t.shuffle[starts][2 * k + 1] = 0x80;
    }
    return t;
}

constexpr PackShuffles kPackShuffles = make_pack_shuffles();

}  // namespace

__attribute__((target("avx2,bmi2,popcnt"))) void short_codes_avx2(const std::uint8_t* p, std::size_t size,
                                                                   std::int32_t scale, std::int32_t* out,
                                                                   std::uint32_t n, std::size_t& at,
                                                                   std::uint32_t& produced) {
    const __m128i low_seven = _mm_set1_epi16(0x7F);
    const __m128i largest_one_byte = _mm_set1_epi16(0x7F);
    const __m128i two = _mm_set1_epi8(2);
    const __m256i first_token = _mm256_set1_epi32(3);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i scales = _mm256_set1_epi32(scale);
    std::size_t pos = at;
    std::uint32_t count = produced;
    // Whether the byte at pos is the second byte of a code begun before it.
    unsigned carry = 0;
    // A group reads the sixteen bytes from its start (its eight and the
    // second byte of a code its last begins) and writes eight values.
    while (size - pos >= 17 && n - count >= 8) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos + 1));
        const unsigned top = static_cast<unsigned>(_mm_movemask_epi8(bytes)) & 0xFFu;
        const unsigned second = ((top << 1) | carry) & 0xFFu;
        const unsigned starts = ~second & 0xFFu;
        // Byte values 0..2, and the bytes after each one, that are zero.
        const unsigned small = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, two), bytes)));
        const unsigned zero_next =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, _mm_setzero_si128())));
        // A first byte that is also a second (a longer code), a second byte
        // of zero (not minimal), or a code below the tokens': the general
        // reader's, from the first code of the group.
        if (((top & second) | (top & zero_next) | (small & starts)) & 0xFFu) break;
        const __m128i first16 = _mm_cvtepu8_epi16(bytes);
        const __m128i second16 = _mm_cvtepu8_epi16(next);
        const __m128i two_byte = _mm_or_si128(_mm_and_si128(first16, low_seven), _mm_slli_epi16(second16, 7));
        const __m128i values = _mm_blendv_epi8(first16, two_byte, _mm_cmpgt_epi16(first16, largest_one_byte));
        const __m128i packed = _mm_shuffle_epi8(
            values, _mm_load_si128(reinterpret_cast<const __m128i*>(kPackShuffles.shuffle[starts].data())));
        const __m256i token = _mm256_sub_epi32(_mm256_cvtepu16_epi32(packed), first_token);
        const __m256i residual = _mm256_xor_si256(_mm256_srli_epi32(token, 1),
                                                  _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(token, one)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + count), _mm256_mullo_epi32(residual, scales));
        count += static_cast<std::uint32_t>(_mm_popcnt_u32(starts));
        carry = top >> 7;
        pos += 8;
    }
    // A code the last group began whose second byte has its top bit set is a
    // longer one, not the two-byte code written for it: the general reader's.
    if (carry != 0 && p[pos] >= 0x80) {
        at = pos - 1;
        produced = count - 1;
        return;
    }
    at = pos + carry;
    produced = count;
}

#else

void short_codes_avx2(const std::uint8_t*, std::size_t, std::int32_t, std::int32_t*, std::uint32_t, std::size_t&,
                      std::uint32_t&) {}

#endif

}  // namespace qv::height_codec::decode
