#include "formats/height_codec/lorenzo_heights.hpp"

#include <algorithm>

#include "formats/height_codec/predict.hpp"
#include "formats/height_codec/token_stream.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::formats::height_codec::decode {

namespace {

// Non-zero bits at 29 and above for a value outside [−2^28, 2^28).
constexpr std::uint32_t kRangeBias = 1u << 28;

// The fine residual of sample x, and into `bad` the top bit of a code that is
// not a one-byte one (below 3 or above 127).
inline std::uint32_t fine_residual(const FineResiduals& fine, std::size_t x, std::uint32_t& bad) {
    if (fine.residuals) return static_cast<std::uint32_t>(fine.residuals[x]);
    const std::uint8_t code = fine.codes[x];
    bad |= static_cast<std::uint8_t>(code | (code - kFirstTokenCode));
    return static_cast<std::uint32_t>(unzigzag(static_cast<std::uint8_t>(code - kFirstTokenCode)) * fine.scale);
}

// The rest of a row from x on, one sample at a time: `sum` is the row's
// running sum so far. The range bits are ORed into `beyond`, bad code bits
// into `bad`.
inline void row_tail(const std::int32_t* base, const FineResiduals& fine, std::uint32_t x, std::uint32_t w, float step,
                     float* out, std::int32_t* row, std::uint32_t sum, std::uint32_t& beyond, std::uint32_t& bad) {
    const bool refined = fine.residuals || fine.codes;
    for (; x < w; ++x) {
        const std::uint32_t r = static_cast<std::uint32_t>(base[x]);
        sum += r;
        const std::uint32_t q = static_cast<std::uint32_t>(row[x]) + sum;
        row[x] = static_cast<std::int32_t>(q);
        beyond |= (r + kRangeBias) | (q + kRangeBias);
        std::uint32_t value = q;
        if (refined) {
            const std::uint32_t f = fine_residual(fine, x, bad);
            beyond |= f + kRangeBias;
            value = 4u * q + f;
        }
        out[x] = static_cast<float>(static_cast<std::int32_t>(value)) * step;
    }
}

// The fine layer's part of row y.
FineResiduals fine_row(const FineResiduals& fine, std::size_t first) {
    FineResiduals row = fine;
    if (row.residuals) row.residuals += first;
    if (row.codes) row.codes += first;
    return row;
}

}  // namespace

bool lorenzo_heights_scalar(const std::int32_t* base, FineResiduals fine, std::uint32_t w, std::uint32_t h, float step,
                            float* grid, std::size_t stride, std::int32_t* row) {
    std::fill(row, row + w, 0);
    return lorenzo_heights_below_scalar(base, fine, w, h, step, grid, stride, row);
}

bool lorenzo_heights_below_scalar(const std::int32_t* base, FineResiduals fine, std::uint32_t w, std::uint32_t h,
                                  float step, float* grid, std::size_t stride, std::int32_t* row) {
    std::uint32_t beyond = 0;
    std::uint32_t bad = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::size_t first = std::size_t{y} * w;
        row_tail(base + first, fine_row(fine, first), 0, w, step, grid + y * stride, row, 0, beyond, bad);
    }
    return (beyond >> 29) == 0 && (bad & 0x80) == 0;
}

void lorenzo_row_scalar(const std::int32_t* up, const std::int32_t* residuals, std::int32_t* row, std::uint32_t w) {
    std::uint32_t sum = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
        sum += static_cast<std::uint32_t>(residuals[x]);
        row[x] = static_cast<std::int32_t>((up ? static_cast<std::uint32_t>(up[x]) : 0u) + sum);
    }
}

#if defined(__x86_64__)

namespace {

// The running sums of eight residuals, plus the sum before them (in every
// lane of `carry`, which moves on to the last of them): within each half,
// then the low half's total carried into the high half, then the blocks
// before.
__attribute__((target("avx2"))) inline __m256i running_sums(__m256i v, __m256i& carry) {
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
    const __m256i low_total = _mm256_shuffle_epi32(v, 0xFF);
    v = _mm256_add_epi32(v, _mm256_permute2x128_si256(low_total, low_total, 0x08));
    v = _mm256_add_epi32(v, carry);
    carry = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7));
    return v;
}

}  // namespace

__attribute__((target("avx2"))) void lorenzo_row_avx2(const std::int32_t* up, const std::int32_t* residuals,
                                                       std::int32_t* row, std::uint32_t w) {
    __m256i carry = _mm256_setzero_si256();
    std::uint32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256i v = running_sums(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(residuals + x)), carry);
        if (up) v = _mm256_add_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up + x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), v);
    }
    std::uint32_t sum = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(carry));
    for (; x < w; ++x) {
        sum += static_cast<std::uint32_t>(residuals[x]);
        row[x] = static_cast<std::int32_t>((up ? static_cast<std::uint32_t>(up[x]) : 0u) + sum);
    }
}

namespace {

enum class Fine { None, Residuals, Codes, UnitCodes };

// The pass for one form of the fine layer, chosen once a page rather than
// tested at every block: none, scaled residuals, or one-byte codes at a
// scale of one (no multiply) or another.
template <Fine Form>
__attribute__((target("avx2"))) bool lorenzo_pass(const std::int32_t* base, FineResiduals fine, std::uint32_t w,
                                                  std::uint32_t h, float step, float* grid, std::size_t stride,
                                                  std::int32_t* row) {
    constexpr bool kCodes = Form == Fine::Codes || Form == Fine::UnitCodes;
    const __m256i bias = _mm256_set1_epi32(static_cast<int>(kRangeBias));
    const __m256 scale = _mm256_set1_ps(step);
    const __m128i first_code = _mm_set1_epi8(static_cast<char>(kFirstTokenCode));
    const __m256i first_token = _mm256_set1_epi32(static_cast<int>(kFirstTokenCode));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i fine_scale = _mm256_set1_epi32(fine.scale);
    __m256i beyond = _mm256_setzero_si256();
    __m128i bad_codes = _mm_setzero_si128();
    std::uint32_t tail_beyond = 0;
    std::uint32_t tail_bad = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::size_t first = std::size_t{y} * w;
        const std::int32_t* r = base + first;
        const FineResiduals f = fine_row(fine, first);
        float* out = grid + y * stride;
        __m256i carry = _mm256_setzero_si256();  // the running sum before the block, in every lane
        std::uint32_t x = 0;
        for (; x + 8 <= w; x += 8) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + x));
            beyond = _mm256_or_si256(beyond, _mm256_add_epi32(v, bias));
            v = running_sums(v, carry);
            const __m256i q = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)), v);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), q);
            beyond = _mm256_or_si256(beyond, _mm256_add_epi32(q, bias));
            __m256i value = q;
            if constexpr (Form != Fine::None) {
                __m256i fv;
                if constexpr (Form == Fine::Residuals) {
                    fv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.residuals + x));
                    beyond = _mm256_or_si256(beyond, _mm256_add_epi32(fv, bias));
                } else {
                    // A one-byte code's residual (|r| ≤ 62) times a scale
                    // ≤ 2^22, which the caller keeps to, lies within the
                    // proven range: no range check; any other code fails
                    // the page by its bits.
                    const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(f.codes + x));
                    bad_codes = _mm_or_si128(bad_codes, _mm_or_si128(codes, _mm_sub_epi8(codes, first_code)));
                    const __m256i token = _mm256_sub_epi32(_mm256_cvtepu8_epi32(codes), first_token);
                    const __m256i sign = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(token, one));
                    fv = _mm256_xor_si256(_mm256_srli_epi32(token, 1), sign);
                    if constexpr (Form == Fine::Codes) fv = _mm256_mullo_epi32(fv, fine_scale);
                }
                value = _mm256_add_epi32(_mm256_slli_epi32(q, 2), fv);
            }
            _mm256_storeu_ps(out + x, _mm256_mul_ps(_mm256_cvtepi32_ps(value), scale));
        }
        if (x < w)
            row_tail(r, f, x, w, step, out, row, static_cast<std::uint32_t>(_mm256_cvtsi256_si32(carry)), tail_beyond,
                     tail_bad);
    }
    const __m256i high_bits = _mm256_srli_epi32(beyond, 29);
    // The codes' top bits, in the low eight bytes that were loaded.
    const bool codes_ok = !kCodes || (_mm_movemask_epi8(bad_codes) & 0xFF) == 0;
    return _mm256_testz_si256(high_bits, high_bits) && (tail_beyond >> 29) == 0 && codes_ok && (tail_bad & 0x80) == 0;
}

}  // namespace

__attribute__((target("avx2"))) bool lorenzo_heights_avx2(const std::int32_t* base, FineResiduals fine,
                                                           std::uint32_t w, std::uint32_t h, float step, float* grid,
                                                           std::size_t stride, std::int32_t* row) {
    std::fill(row, row + w, 0);
    return lorenzo_heights_below_avx2(base, fine, w, h, step, grid, stride, row);
}

__attribute__((target("avx2"))) bool lorenzo_heights_below_avx2(const std::int32_t* base, FineResiduals fine,
                                                                 std::uint32_t w, std::uint32_t h, float step,
                                                                 float* grid, std::size_t stride, std::int32_t* row) {
    if (fine.residuals) return lorenzo_pass<Fine::Residuals>(base, fine, w, h, step, grid, stride, row);
    if (fine.codes && fine.scale == 1) return lorenzo_pass<Fine::UnitCodes>(base, fine, w, h, step, grid, stride, row);
    if (fine.codes) return lorenzo_pass<Fine::Codes>(base, fine, w, h, step, grid, stride, row);
    return lorenzo_pass<Fine::None>(base, fine, w, h, step, grid, stride, row);
}

#else

void lorenzo_row_avx2(const std::int32_t* up, const std::int32_t* residuals, std::int32_t* row, std::uint32_t w) {
    lorenzo_row_scalar(up, residuals, row, w);
}

bool lorenzo_heights_avx2(const std::int32_t* base, FineResiduals fine, std::uint32_t w, std::uint32_t h, float step,
                          float* grid, std::size_t stride, std::int32_t* row) {
    return lorenzo_heights_scalar(base, fine, w, h, step, grid, stride, row);
}

bool lorenzo_heights_below_avx2(const std::int32_t* base, FineResiduals fine, std::uint32_t w, std::uint32_t h,
                                float step, float* grid, std::size_t stride, std::int32_t* row) {
    return lorenzo_heights_below_scalar(base, fine, w, h, step, grid, stride, row);
}

#endif

}  // namespace qv::formats::height_codec::decode
