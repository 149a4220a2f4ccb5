#include "formats/height_codec/lorenzo_heights.hpp"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::height_codec::decode {

namespace {

// Non-zero bits at 29 and above for a value outside [−2^28, 2^28).
constexpr std::uint32_t kRangeBias = 1u << 28;

// The rest of a row from x on, one sample at a time: `sum` is the row's
// running sum so far. The range bits are ORed into `beyond`.
inline void row_tail(const std::int32_t* base, const std::int32_t* fine, std::uint32_t x, std::uint32_t w, float step,
                     float* out, std::int32_t* row, std::uint32_t sum, std::uint32_t& beyond) {
    for (; x < w; ++x) {
        const std::uint32_t r = static_cast<std::uint32_t>(base[x]);
        sum += r;
        const std::uint32_t q = static_cast<std::uint32_t>(row[x]) + sum;
        row[x] = static_cast<std::int32_t>(q);
        beyond |= (r + kRangeBias) | (q + kRangeBias);
        std::uint32_t value = q;
        if (fine) {
            const std::uint32_t f = static_cast<std::uint32_t>(fine[x]);
            beyond |= f + kRangeBias;
            value = 4u * q + f;
        }
        out[x] = static_cast<float>(static_cast<std::int32_t>(value)) * step;
    }
}

}  // namespace

bool lorenzo_heights_scalar(const std::int32_t* base, const std::int32_t* fine, std::uint32_t w, std::uint32_t h,
                            float step, float* grid, std::size_t stride, std::int32_t* row) {
    std::fill(row, row + w, 0);
    std::uint32_t beyond = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::size_t first = std::size_t{y} * w;
        row_tail(base + first, fine ? fine + first : nullptr, 0, w, step, grid + y * stride, row, 0, beyond);
    }
    return (beyond >> 29) == 0;
}

#if defined(__x86_64__)

__attribute__((target("avx2"))) bool lorenzo_heights_avx2(const std::int32_t* base, const std::int32_t* fine,
                                                           std::uint32_t w, std::uint32_t h, float step, float* grid,
                                                           std::size_t stride, std::int32_t* row) {
    std::fill(row, row + w, 0);
    const __m256i bias = _mm256_set1_epi32(static_cast<int>(kRangeBias));
    const __m256i last = _mm256_set1_epi32(7);
    const __m256 scale = _mm256_set1_ps(step);
    __m256i beyond = _mm256_setzero_si256();
    std::uint32_t tail_beyond = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::size_t first = std::size_t{y} * w;
        const std::int32_t* r = base + first;
        const std::int32_t* f = fine ? fine + first : nullptr;
        float* out = grid + y * stride;
        __m256i carry = _mm256_setzero_si256();  // the running sum before the block, in every lane
        std::uint32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + x));
            beyond = _mm256_or_si256(beyond, _mm256_add_epi32(v, bias));
            // Running sums within each half, then the low half's total
            // carried into the high half, then the blocks before.
            v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
            v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
            const __m256i low_total = _mm256_shuffle_epi32(v, 0xFF);
            v = _mm256_add_epi32(v, _mm256_permute2x128_si256(low_total, low_total, 0x08));
            v = _mm256_add_epi32(v, carry);
            carry = _mm256_permutevar8x32_epi32(v, last);
            const __m256i q = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)), v);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), q);
            beyond = _mm256_or_si256(beyond, _mm256_add_epi32(q, bias));
            __m256i value = q;
            if (f) {
                const __m256i fv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + x));
                beyond = _mm256_or_si256(beyond, _mm256_add_epi32(fv, bias));
                value = _mm256_add_epi32(_mm256_slli_epi32(q, 2), fv);
            }
            _mm256_storeu_ps(out + x, _mm256_mul_ps(_mm256_cvtepi32_ps(value), scale));
        }
        if (x < w)
            row_tail(r, f, x, w, step, out, row, static_cast<std::uint32_t>(_mm256_cvtsi256_si32(carry)), tail_beyond);
    }
    const __m256i high_bits = _mm256_srli_epi32(beyond, 29);
    return _mm256_testz_si256(high_bits, high_bits) && (tail_beyond >> 29) == 0;
}

#else

bool lorenzo_heights_avx2(const std::int32_t* base, const std::int32_t* fine, std::uint32_t w, std::uint32_t h,
                          float step, float* grid, std::size_t stride, std::int32_t* row) {
    return lorenzo_heights_scalar(base, fine, w, h, step, grid, stride, row);
}

#endif

}  // namespace qv::height_codec::decode
