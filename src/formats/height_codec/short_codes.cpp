#include "formats/height_codec/short_codes.hpp"

#include <array>
#include <bit>

#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/integer_limits.hpp"
#include "formats/height_codec/predict.hpp"
#include "formats/height_codec/quantize.hpp"
#include "formats/height_codec/run_fill.hpp"
#include "formats/height_codec/token_stream.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::formats::height_codec::decode {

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

#define QV_SHORT_CODES_AVX2 __attribute__((target("avx2,bmi2,popcnt")))

QV_SHORT_CODES_AVX2 inline __m128i pack_shuffle(unsigned starts) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kPackShuffles.shuffle[starts].data()));
}

// 16-bit code values (below 2^14) to their residuals, unzigzag(value − 3),
// in 16 bits, where they fit (|residual| < 2^13): half the lanes' work of
// doing it in 32 bits. The lanes past a half's codes hold junk.
QV_SHORT_CODES_AVX2 inline __m256i residuals16(__m256i values) {
    const __m256i token = _mm256_sub_epi16(values, _mm256_set1_epi16(3));
    return _mm256_xor_si256(_mm256_srli_epi16(token, 1),
                            _mm256_sub_epi16(_mm256_setzero_si256(), _mm256_and_si256(token, _mm256_set1_epi16(1))));
}

QV_SHORT_CODES_AVX2 inline __m128i residuals16(__m128i values) {
    const __m128i token = _mm_sub_epi16(values, _mm_set1_epi16(3));
    return _mm_xor_si128(_mm_srli_epi16(token, 1),
                         _mm_sub_epi16(_mm_setzero_si128(), _mm_and_si128(token, _mm_set1_epi16(1))));
}

// Eight 16-bit residuals, scaled, at `to`. `Unit`: the scale is one (every
// single-layer stream), so no multiply.
template <bool Unit>
QV_SHORT_CODES_AVX2 inline void store_residuals(__m128i residuals, __m256i scales, std::int32_t* to) {
    __m256i wide = _mm256_cvtepi16_epi32(residuals);
    if constexpr (!Unit) wide = _mm256_mullo_epi32(wide, scales);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), wide);
}

// The codes that start at `starts` (bit i: byte i) among the sixteen bytes
// at `from`, all of one or two bytes, as residuals at out[count] on; count
// moves past them. Writes sixteen values' room.
template <bool Unit>
QV_SHORT_CODES_AVX2 inline void pack_sixteen(const std::uint8_t* from, unsigned starts, __m256i scales,
                                             std::int32_t* out, std::uint32_t& count) {
    const __m256i low_seven = _mm256_set1_epi16(0x7F);
    const __m256i first16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    const __m256i second16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1)));
    const __m256i two_byte = _mm256_or_si256(_mm256_and_si256(first16, low_seven), _mm256_slli_epi16(second16, 7));
    const __m256i values = _mm256_blendv_epi8(first16, two_byte, _mm256_cmpgt_epi16(first16, low_seven));
    const __m256i packed = residuals16(_mm256_shuffle_epi8(
        values, _mm256_inserti128_si256(_mm256_castsi128_si256(pack_shuffle(starts & 0xFFu)),
                                        pack_shuffle(starts >> 8), 1)));
    store_residuals<Unit>(_mm256_castsi256_si128(packed), scales, out + count);
    count += static_cast<std::uint32_t>(_mm_popcnt_u32(starts & 0xFFu));
    store_residuals<Unit>(_mm256_extracti128_si256(packed, 1), scales, out + count);
    count += static_cast<std::uint32_t>(_mm_popcnt_u32(starts >> 8));
}

// A run code at `code` (CODE_RUN, then the repeated token's code and the
// run's length) whose two numbers have one or two bytes each, as the general
// reader reads them. `valid` only where the general reader would expand it
// the same way: minimal numbers, a lattice token (not nodata, whose samples
// need their kinds marked) and at least kMinRunLength samples; the room for
// them is the caller's check. Reads up to five bytes past `code`.
struct ShortRun {
    std::uint32_t token_code = 0;
    std::uint32_t length = 0;
    std::uint32_t bytes = 0;
    bool valid = false;
};

inline ShortRun short_run(const std::uint8_t* code) {
    ShortRun run;
    std::uint32_t at = 1;
    bool minimal = true;
    auto number = [&](std::uint32_t& value) {
        const std::uint32_t first = code[at];
        const std::uint32_t second = code[at + 1];
        const std::uint32_t two = first >> 7;
        value = two != 0 ? (first & 0x7Fu) | (second << 7) : first;
        // A second byte of zero is not minimal, one with its top bit set
        // begins a longer number: both the general reader's.
        minimal = minimal && (two == 0 || static_cast<std::uint8_t>(second - 1) < 0x7F);
        at += 1 + two;
    };
    number(run.token_code);
    number(run.length);
    run.bytes = at;
    run.valid = minimal && run.token_code != CODE_NODATA && run.length >= kMinRunLength;
    if (!run.valid) run.length = 0;
    return run;
}

// A run's value: its token (below 2^14, so unzigzag(token) × scale stays
// well inside i32 for the scales this reader takes) scaled as the general
// reader scales it.
template <bool Unit>
inline std::int32_t run_value(const ShortRun& run, std::int32_t scale) {
    std::uint32_t residual = static_cast<std::uint32_t>(unzigzag(run.token_code - 1u));
    if constexpr (!Unit) residual *= static_cast<std::uint32_t>(scale);
    return static_cast<std::int32_t>(residual);
}

template <bool Unit>
QV_SHORT_CODES_AVX2 void read_short_codes(const std::uint8_t* p, std::size_t size, std::int32_t scale,
                                          std::int32_t* out, std::uint32_t n, std::size_t& at,
                                          std::uint32_t& produced, RawEscapes* raws) {
    const __m128i low_seven = _mm_set1_epi16(0x7F);
    const __m128i two = _mm_set1_epi8(2);
    const __m256i scales = _mm256_set1_epi32(scale);
    std::size_t pos = at;
    std::uint32_t count = produced;
    // A step reads the bytes from its start and the one after them (the
    // second byte of a code its last begins), and writes eight values a
    // half. Thirty-two, then sixteen bytes a step while they and the room
    // last, each half packed on its own; a step that meets another code
    // leaves its bytes to the shorter steps, down to those of eight, which
    // go as far as their first half allows. The
    // checks run on the bytes' lanes and end in one mask, which keeps the
    // per-step bookkeeping off the scalar ports. `before`: the step
    // before's bytes (none before the first: `at` starts a code), whose last
    // byte's top bit says the step's first byte is the second of a code.
    // Whether the byte at pos is the second byte of a code begun before it.
    unsigned carry = 0;
    // Past a raw or run code the wide steps are tried again once four
    // groups of eight in a row have held none: where such codes come every
    // few bytes they would fail at every one.
    for (;;) {
        __m128i before = _mm_setzero_si128();
        if (size - pos >= 33 && n - count >= 32) {
            const std::size_t last = size - 33;
            const std::uint32_t room = n - 32;
            const __m256i wide_two = _mm256_set1_epi8(2);
            __m256i wide_before = _mm256_setzero_si256();
            do {
                const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + pos));
                const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + pos + 1));
                // Each lane's byte before: the last of the step before, then the
                // step's own, across the middle of the register too.
                const __m256i prior =
                    _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(bytes, wide_before, 0x03), 15);
                const __m256i small = _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, wide_two), bytes);
                const __m256i zero_next = _mm256_cmpeq_epi8(next, _mm256_setzero_si256());
                const __m256i otherwise = _mm256_or_si256(_mm256_and_si256(bytes, _mm256_or_si256(prior, zero_next)),
                                                          _mm256_andnot_si256(prior, small));
                if (_mm256_movemask_epi8(otherwise) != 0) break;
                const unsigned starts = ~static_cast<unsigned>(_mm256_movemask_epi8(prior));
                pack_sixteen<Unit>(p + pos, starts & 0xFFFFu, scales, out, count);
                pack_sixteen<Unit>(p + pos + 16, starts >> 16, scales, out, count);
                wide_before = bytes;
                pos += 32;
            } while (pos <= last && count <= room);
            before = _mm256_extracti128_si256(wide_before, 1);
        }
        if (size - pos >= 17 && n - count >= 16) {
            const std::size_t last = size - 17;
            const std::uint32_t room = n - 16;
            do {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
                const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos + 1));
                const __m128i prior = _mm_alignr_epi8(bytes, before, 15);
                // A first byte that is also a second (a longer code), a second
                // byte of zero (not minimal), or a code below the tokens' (byte
                // values 0..2 where a code starts).
                const __m128i small = _mm_cmpeq_epi8(_mm_min_epu8(bytes, two), bytes);
                const __m128i zero_next = _mm_cmpeq_epi8(next, _mm_setzero_si128());
                const __m128i otherwise =
                    _mm_or_si128(_mm_and_si128(bytes, _mm_or_si128(prior, zero_next)), _mm_andnot_si128(prior, small));
                if (_mm_movemask_epi8(otherwise) != 0) break;
                pack_sixteen<Unit>(p + pos, ~static_cast<unsigned>(_mm_movemask_epi8(prior)) & 0xFFFFu, scales, out,
                                   count);
                before = bytes;
                pos += 16;
            } while (pos <= last && count <= room);
        }
        carry = static_cast<unsigned>(_mm_movemask_epi8(before)) >> 15;
        bool widen = false;
        unsigned clean_groups = 0;
        while (size - pos >= 17 && n - count >= 8) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos + 1));
            const unsigned top = static_cast<unsigned>(_mm_movemask_epi8(bytes)) & 0xFFu;
            const unsigned second = ((top << 1) | carry) & 0xFFu;
            const unsigned starts = ~second & 0xFFu;
            // Byte values 0..2, and the bytes after each one, that are zero.
            const unsigned small =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, two), bytes)));
            const unsigned zero_next =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, _mm_setzero_si128())));
            // A first byte that is also a second (a longer code), a second byte
            // of zero (not minimal), or a code below the tokens': the general
            // reader's, from the first code of the group.
            const unsigned other = ((top & second) | (top & zero_next) | (small & starts)) & 0xFFu;
            // The first byte of the group that is not part of a short token: a
            // raw code's start, read here with the codes before it, or where the
            // general reader takes over. Bytes 0..11 of the group are readable
            // past it, so a raw code's payload is.
            const unsigned raw_at = static_cast<unsigned>(std::countr_zero(other | 0x100u));
            const std::uint32_t before_escape =
                static_cast<std::uint32_t>(_mm_popcnt_u32(starts & ((1u << raw_at) - 1u)));
            ShortRun run;
            if (other != 0) {
                if (((starts >> raw_at) & 1u) == 0) break;
                const std::uint8_t code = p[pos + raw_at];
                if (code == CODE_RUN) {
                    run = short_run(p + pos + raw_at);
                    if (!run.valid || run.length > n - count - before_escape) break;
                } else if (code != CODE_RAW || raws == nullptr || !finite_f32_bits(le::u32(p + pos + raw_at + 1))) {
                    break;
                }
            }
            const __m128i first16 = _mm_cvtepu8_epi16(bytes);
            const __m128i second16 = _mm_cvtepu8_epi16(next);
            const __m128i two_byte = _mm_or_si128(_mm_and_si128(first16, low_seven), _mm_slli_epi16(second16, 7));
            const __m128i values = _mm_blendv_epi8(first16, two_byte, _mm_cmpgt_epi16(first16, low_seven));
            store_residuals<Unit>(residuals16(_mm_shuffle_epi8(values, pack_shuffle(starts))), scales,
                                  out + count);
            if (other == 0) {
                count += static_cast<std::uint32_t>(_mm_popcnt_u32(starts));
                carry = top >> 7;
                pos += 8;
                // The wide steps start at a code's start.
                if (++clean_groups >= 4 && carry == 0 && size - pos >= 33 && n - count >= 32) {
                    widen = true;
                    break;
                }
                continue;
            }
            // The codes before the raw or run code (it starts a code, so the
            // one before it is whole), then that code.
            count += before_escape;
            if (run.length != 0) {
                fill_run(out + count, run.length, n - count, run_value<Unit>(run, scale));
                count += run.length;
                pos += raw_at + run.bytes;
                // Runs mostly come back to back there (a run of one token,
                // then of its neighbour): each read straight after the one
                // before, with no group's codes worked out for nothing.
                while (size - pos >= 17 && n - count >= 8 && p[pos] == CODE_RUN) {
                    run = short_run(p + pos);
                    if (!run.valid || run.length > n - count) break;
                    fill_run(out + count, run.length, n - count, run_value<Unit>(run, scale));
                    count += run.length;
                    pos += run.bytes;
                }
            } else {
                out[count] = static_cast<std::int32_t>(le::u32(p + pos + raw_at + 1));
                raws->kinds[count] = static_cast<std::uint8_t>(SampleKind::Raw);
                ++raws->count;
                ++count;
                pos += raw_at + 5;
            }
            carry = 0;
            clean_groups = 0;
        }
        if (!widen) break;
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

}  // namespace

QV_SHORT_CODES_AVX2 void short_codes_avx2(const std::uint8_t* p, std::size_t size, std::int32_t scale,
                                          std::int32_t* out, std::uint32_t n, std::size_t& at,
                                          std::uint32_t& produced, RawEscapes* raws) {
    if (scale == 1)
        read_short_codes<true>(p, size, scale, out, n, at, produced, raws);
    else
        read_short_codes<false>(p, size, scale, out, n, at, produced, raws);
}

#else

void short_codes_avx2(const std::uint8_t*, std::size_t, std::int32_t, std::int32_t*, std::uint32_t, std::size_t&,
                      std::uint32_t&, RawEscapes*) {}

#endif

}  // namespace qv::formats::height_codec::decode
