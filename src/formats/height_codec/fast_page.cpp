#include "formats/height_codec/fast_page.hpp"

#include <algorithm>
#include <bit>

#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/integer_limits.hpp"
#include "formats/height_codec/lorenzo_heights.hpp"
#include "formats/height_codec/predict.hpp"
#include "formats/height_codec/rans.hpp"
#include "formats/height_codec/run_fill.hpp"
#include "formats/height_codec/short_codes.hpp"
#include "formats/height_codec/token_stream.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::formats::height_codec::decode {

namespace {

using Layer = FastPageDecoder::Layer;

// The passes of a page after its rANS layers are compiled twice, into the
// baseline entry and into the AVX2 one (finish_page_avx2), where their
// element-wise loops vectorise eight lanes wide: each is inlined into both.
#define QV_PAGE_PASS [[gnu::always_inline]] inline

constexpr std::uint8_t kLattice = static_cast<std::uint8_t>(SampleKind::Lattice);
constexpr std::uint8_t kRaw = static_cast<std::uint8_t>(SampleKind::Raw);
constexpr std::uint8_t kNodata = static_cast<std::uint8_t>(SampleKind::Nodata);

// A mask of ones where a kind is a lattice one (all ones without kinds).
template <bool HasKinds>
QV_PAGE_PASS std::uint32_t lattice_mask(const std::uint8_t* kinds, std::uint32_t i) {
    if constexpr (HasKinds) return 0u - static_cast<std::uint32_t>(kinds[i] == kLattice);
    return ~0u;
}

// Values within ±2^28 keep every Lorenzo prediction (L + U − UL) and every
// sum with a residual inside i32, so wrapping arithmetic gives the exact
// result there. Non-zero for a value outside [−2^28, 2^28).
QV_PAGE_PASS std::uint32_t beyond_proven_range(std::int32_t v) {
    return (static_cast<std::uint32_t>(v) + (1u << 28)) >> 29;
}

// A previous-LOD value, 4 × base + residual, in wrapping arithmetic: exact
// for a base and a residual within the proven range.
QV_PAGE_PASS std::int32_t refined_value(std::int32_t base, std::int32_t residual) {
    return static_cast<std::int32_t>(4u * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(residual));
}

// The largest residual scale whose one-byte tokens (|residual| ≤ 62) stay
// within the proven range.
constexpr std::int32_t kLargestBulkScale = 1 << 22;

// A one-byte code of an ordinary token: 3..127.
QV_PAGE_PASS bool one_byte_token(std::uint8_t b) { return static_cast<std::uint8_t>(b - kFirstTokenCode) < 125; }

// Whether every one of `count` codes is a one-byte token, in one pass
// without a branch per byte: a code below 3 or above 127 sets the top bit of
// the code or of the code − 3.
QV_PAGE_PASS bool all_one_byte_tokens(const std::uint8_t* p, std::size_t count) {
    std::uint8_t bad = 0;
    for (std::size_t i = 0; i < count; ++i) bad |= static_cast<std::uint8_t>(p[i] | (p[i] - kFirstTokenCode));
    return (bad & 0x80) == 0;
}

QV_PAGE_PASS void convert_one_byte_codes(const std::uint8_t* p, std::size_t count, std::int32_t scale,
                                         std::int32_t* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = unzigzag(p[i] - kFirstTokenCode) * scale;
}

// `Count` codes converted as one-byte ones whatever they are, in wrapping
// arithmetic, so that a code that is not one gives some value (overwritten
// later) and no overflow: a loop of a fixed count, which the compiler
// vectorises.
template <std::size_t Count>
QV_PAGE_PASS void convert_codes_unchecked(const std::uint8_t* p, std::int32_t scale, std::int32_t* out) {
    for (std::size_t i = 0; i < Count; ++i) {
        const std::uint32_t token = static_cast<std::uint32_t>(p[i]) - kFirstTokenCode;
        out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(unzigzag(token)) *
                                           static_cast<std::uint32_t>(scale));
    }
}

// The stretch of one-byte codes at p, at most `limit` of them, converted
// into out; returns its length. Eight codes a step: a code below 3 or above
// 127 sets the top bit of its byte in the word or in the word − 3 per byte.
// A borrow only starts at a code below 3 and only reaches the codes after
// it, so the lowest flagged byte is the first code that is not a one-byte
// one. A step writes eight values, those past the stretch overwritten by
// what follows it; `limit` leaves room for them.
QV_PAGE_PASS std::size_t one_byte_stretch(const std::uint8_t* p, std::size_t limit, std::int32_t scale,
                                          std::int32_t* out) {
    constexpr std::uint64_t kThrees = 0x0303030303030303u;
    constexpr std::uint64_t kTops = 0x8080808080808080u;
    auto flagged_at = [p](std::size_t at) {
        const std::uint64_t word = le::u64(p + at);
        return (word | (word - kThrees)) & kTops;
    };
    auto first_flagged = [](std::size_t at, std::uint64_t flagged) {
        return at + static_cast<std::size_t>(std::countr_zero(flagged)) / 8;
    };
    std::size_t k = 0;
    // Four words a step while the stretch is long, then one.
    for (; limit - k >= 32; k += 32) {
        const std::uint64_t f[4] = {flagged_at(k), flagged_at(k + 8), flagged_at(k + 16), flagged_at(k + 24)};
        convert_codes_unchecked<32>(p + k, scale, out + k);
        if ((f[0] | f[1] | f[2] | f[3]) != 0) {
            std::size_t j = 0;
            while (f[j] == 0) ++j;
            return first_flagged(k + 8 * j, f[j]);
        }
    }
    for (; limit - k >= 8; k += 8) {
        const std::uint64_t flagged = flagged_at(k);
        convert_codes_unchecked<8>(p + k, scale, out + k);
        if (flagged != 0) return first_flagged(k, flagged);
    }
    const std::size_t tail = k;
    while (k < limit && one_byte_token(p[k])) ++k;
    convert_one_byte_codes(p + tail, k - tail, scale, out + tail);
    return k;
}

// The largest residual scale whose one- and two-byte tokens (|residual| <
// 2^13) stay well inside i32, never reading as an escape once scaled.
constexpr std::int32_t kLargestShortCodeScale = 1 << 16;

// Codes of one or two bytes a block at a time, as many in a block as a
// layer of noise a fine step resolves mixes them, without a branch per code:
// each code's length and value are selected, not branched on (a branch
// would be mispredicted at most codes). The block's values are written to
// out and its bytes counted into `used`; false where the block holds
// anything else (a run, raw or nodata code, or a longer code), which the
// general reader then takes, with nothing of the block trusted. The caller
// leaves 2 × kShortCodeBlock + 1 bytes readable from p.
constexpr std::size_t kShortCodeBlock = 16;
// The bytes of the vector reader's smallest group (short_codes_avx2).
constexpr std::size_t kShortCodeGroupBytes = 8;

QV_PAGE_PASS bool short_code_block(const std::uint8_t* p, std::int32_t scale, std::int32_t* out, std::size_t& used) {
    std::size_t at = 0;
    std::uint32_t other = 0;
    for (std::size_t i = 0; i < kShortCodeBlock; ++i) {
        const std::uint32_t first = p[at];
        const std::uint32_t second = p[at + 1];
        const std::uint32_t two = first >> 7;
        // Selected by mask: the compiler would branch on a conditional.
        const std::uint32_t long_code = 0u - two;
        const std::uint32_t value = (first & ~long_code) | (((first & 0x7Fu) | (second << 7)) & long_code);
        // A second byte of 0 (not minimal) or with its top bit set (a longer
        // code) is the general reader's, as is a code below the tokens'.
        other |= static_cast<std::uint32_t>(value < kFirstTokenCode) |
                 (two & static_cast<std::uint32_t>(static_cast<std::uint8_t>(second - 1) >= 0x7F));
        out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(unzigzag(value - kFirstTokenCode)) *
                                           static_cast<std::uint32_t>(scale));
        at += 1 + two;
    }
    used = at;
    return other == 0;
}

QV_PAGE_PASS void mark_escapes(Layer& layer, std::uint32_t n, std::uint32_t at, std::uint32_t count,
                               std::uint8_t kind) {
    if (layer.escapes == 0) layer.kinds.assign(n, kLattice);
    std::fill(layer.kinds.begin() + at, layer.kinds.begin() + at + count, kind);
    layer.escapes += count;
}

// Residuals of one layer from its rANS-decoded bytes, already multiplied by
// the residual scale.
// `vector`: whether the AVX2 reader of short codes may run.
QV_PAGE_PASS bool layer_residuals(const std::vector<std::uint8_t>& bytes, std::uint32_t n, std::int32_t scale,
                                  Layer& layer, bool vector) {
    const std::size_t size = bytes.size();
    if (size == 0 || size > std::uint64_t{5} * n) return false;
    layer.residuals.resize(n);
    layer.escapes = 0;
    std::int32_t* out = layer.residuals.data();
    const std::uint8_t* p = bytes.data();
    const bool bulk = scale <= kLargestBulkScale;
    if (bulk && size == n) {
        // Probably one byte per token (every direct-form layer): checked and
        // converted in two passes that the compiler vectorises.
        if (all_one_byte_tokens(p, size)) {
            convert_one_byte_codes(p, size, scale, out);
            return true;
        }
    }
    auto scaled = [scale](std::uint32_t token, std::int32_t& value) {
        const std::int64_t d = std::int64_t{unzigzag(token)} * scale;
        if (!fits_i32(d)) return false;
        // A scaled residual whose token would read as an escape is left to
        // the reference route, which treats it as the escape.
        if (zigzag(static_cast<std::int32_t>(d)) >= 0xFFFFFFFDu) return false;
        value = static_cast<std::int32_t>(d);
        return true;
    };
    std::size_t at = 0;
    std::uint32_t produced = 0;
    // A layer whose codes are often two bytes long reads its codes by
    // blocks; a block that meets another code hands a block's worth of codes
    // to the general reader. The AVX2 blocks beat the stretches of one-byte
    // codes once more than one code in 256 is longer (coarse noise: each
    // stretch ends in a mispredicted branch); the scalar ones only past one
    // in sixteen.
    const bool short_codes = scale <= kLargestShortCodeScale && size > n && (size - n) * (vector ? 256 : 16) > n;
    std::uint32_t general_left = 0;
    std::size_t general_until = 0;
    // A code, a run's code or its length of one or two bytes (below 2^14:
    // nearly all, read here, the second byte non-zero as minimal encoding
    // wants); longer ones by the general reader.
    auto read = [&](std::uint32_t& value) {
        if (at < size && p[at] < 0x80) {
            value = p[at++];
            return true;
        }
        if (size - at >= 2 && static_cast<std::uint8_t>(p[at + 1] - 1) < 0x7F) {
            value = (p[at] & 0x7Fu) | std::uint32_t{p[at + 1]} << 7;
            at += 2;
            return true;
        }
        // Through a copy: `at` and `produced` never have their address
        // taken, so that the reader keeps them in registers.
        std::size_t longer_at = at;
        const bool read_ok = predict::read_unsigned_leb128(bytes, longer_at, value) == nullptr;
        at = longer_at;
        return read_ok;
    };
    while (produced < n) {
        if (short_codes && vector) {
            // The vector reader stops at the first code of a group of eight
            // bytes that holds another code: the general reader takes the
            // codes up to the group's end, past the one it stopped for, and
            // hands back (raw escapes a few codes apart would otherwise keep
            // most codes on the general reader).
            if (at >= general_until) {
                std::size_t vector_at = at;
                std::uint32_t vector_produced = produced;
                // Once the layer's kinds exist (from its first escape on), its
                // raw codes are the vector reader's too.
                RawEscapes raws{layer.escapes != 0 ? layer.kinds.data() : nullptr, 0};
                short_codes_avx2(p, size, scale, out, n, vector_at, vector_produced,
                                 raws.kinds != nullptr ? &raws : nullptr);
                layer.escapes += raws.count;
                at = vector_at;
                produced = vector_produced;
                if (produced == n) break;
                general_until = at + kShortCodeGroupBytes;
            }
        } else if (short_codes) {
            if (general_left == 0 && size - at > 2 * kShortCodeBlock && n - produced >= kShortCodeBlock) {
                std::size_t used = 0;
                if (short_code_block(p + at, scale, out + produced, used)) {
                    at += used;
                    produced += kShortCodeBlock;
                    continue;
                }
                general_left = kShortCodeBlock;
            }
            if (general_left > 0) --general_left;
        } else if (bulk) {
            const std::size_t k =
                one_byte_stretch(p + at, std::min<std::size_t>(size - at, n - produced), scale, out + produced);
            at += k;
            produced += static_cast<std::uint32_t>(k);
            if (produced == n) break;
            // The run a stretch most often ends at: of a one-byte value code
            // (not nodata) and a one-byte length, read at once, and the runs
            // of that form straight after it (runs of neighbouring tokens
            // often come back to back), without a stretch's words worked out
            // for nothing between them.
            bool ran = false;
            while (size - at >= 3 && p[at] == CODE_RUN && static_cast<std::uint8_t>(p[at + 1] - 1) < 0x7F &&
                   p[at + 2] < 0x80) {
                const std::uint32_t run_length = p[at + 2];
                if (run_length < kMinRunLength || run_length > n - produced) return false;
                std::int32_t value = 0;
                if (!scaled(p[at + 1] - 1u, value)) return false;
                at += 3;
                fill_run(out + produced, run_length, n - produced, value);
                produced += run_length;
                ran = true;
            }
            if (ran) continue;
        }
        std::uint32_t code = 0;
        if (!read(code)) return false;
        if (code == CODE_NODATA) {
            out[produced] = static_cast<std::int32_t>(kDecodedNodataBits);
            mark_escapes(layer, n, produced++, 1, kNodata);
        } else if (code == CODE_RAW) {
            if (size - at < 4) return false;
            const std::uint32_t bits = le::u32(p + at);
            at += 4;
            if (!finite_f32_bits(bits)) return false;
            out[produced] = static_cast<std::int32_t>(bits);
            mark_escapes(layer, n, produced++, 1, kRaw);
        } else if (code == CODE_RUN) {
            std::uint32_t run_code = 0, run_length = 0;
            if (!read(run_code) || !read(run_length)) return false;
            if (run_length < kMinRunLength || run_length > n - produced) return false;
            if (run_code > 0xFFFFFFFDu) return false;
            if (run_code == 0) {
                std::fill(out + produced, out + produced + run_length, static_cast<std::int32_t>(kDecodedNodataBits));
                mark_escapes(layer, n, produced, run_length, kNodata);
            } else {
                std::int32_t value = 0;
                if (!scaled(run_code - 1u, value)) return false;
                std::fill(out + produced, out + produced + run_length, value);
            }
            produced += run_length;
        } else {
            if (!scaled(code - kFirstTokenCode, out[produced])) return false;
            ++produced;
        }
    }
    return at == size;
}

// Lorenzo over a page without escapes, as a prefix sum along each row of
// (U − UL + residual), in wrapping arithmetic; exact when the range check
// at the end passes.
QV_PAGE_PASS bool lorenzo_dense(const std::int32_t* r, std::int32_t* q, std::uint32_t w, std::uint32_t h,
                                LorenzoRow dense_row) {
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::size_t first = std::size_t{y} * w;
        dense_row(y == 0 ? nullptr : q + first - w, r + first, q + first, w);
    }
    const std::size_t n = std::size_t{w} * h;
    std::uint32_t beyond = 0;
    for (std::size_t i = 0; i < n; ++i) beyond |= beyond_proven_range(q[i]) | beyond_proven_range(r[i]);
    return beyond == 0;
}

// The Lorenzo prediction of sample i (at x, y of a page w wide) from those of
// its left, upper and upper-left neighbours that are lattice samples, in
// exact arithmetic: 0 where the sum leaves the 32-bit range.
template <class Valid>
QV_PAGE_PASS std::int64_t lorenzo_prediction(const std::int32_t* q, const Valid& valid, std::size_t i, std::uint32_t x,
                                       std::uint32_t y, std::uint32_t w) {
    std::int64_t prediction = 0;
    const bool has_l = x > 0 && valid(i - 1);
    const bool has_u = y > 0 && valid(i - w);
    if (has_l) {
        prediction = q[i - 1];
        if (has_u && valid(i - w - 1)) {
            prediction = std::int64_t{q[i - 1]} + q[i - w] - q[i - w - 1];
            if (!fits_i32(prediction)) prediction = 0;
        }
    } else if (has_u) {
        prediction = q[i - w];
    }
    return prediction;
}

// One row of Lorenzo in the reference's own terms, in exact arithmetic.
// False where a value overflows.
QV_PAGE_PASS bool lorenzo_exact_row(const std::int32_t* r, std::int32_t* q, const std::uint8_t* kinds,
                                    std::uint32_t w, std::uint32_t y) {
    auto valid = [kinds](std::size_t i) { return kinds[i] == kLattice; };
    for (std::uint32_t x = 0; x < w; ++x) {
        const std::size_t i = std::size_t{y} * w + x;
        if (!valid(i)) {
            q[i] = r[i];
            continue;
        }
        const std::int64_t prediction = lorenzo_prediction(q, valid, i, x, y, w);
        const std::int64_t v = prediction + r[i];
        if (!fits_i32(v)) return false;
        q[i] = static_cast<std::int32_t>(v);
    }
    return true;
}

// One row of Lorenzo for a row that holds an escape or lies under one: each
// sample's prediction from those of its left, upper and upper-left
// neighbours that are lattice samples. Where the lattice values and
// residuals involved lie in the proven range the prediction L + U − UL and
// the sum with the residual stay inside i32, so the row runs in wrapping
// arithmetic: value = (left value AND all-ones where this sample and its
// left one are lattice) + what the row above and the residual give, the
// neighbours selected by masks in a pass that vectorises and the chain
// through the row two operations a sample, with no branch on the kinds
// (escapes may be a few in every row, and a branch on them mispredicts at
// every one). A row that leaves the range is scanned again exactly. False
// where a value overflows.
QV_PAGE_PASS bool lorenzo_careful_row_pass(const std::int32_t* r, std::int32_t* q, const std::uint8_t* kinds,
                                           std::uint32_t w, std::uint32_t y) {
    constexpr std::uint32_t kWidest = 64;
    if (w > kWidest) return lorenzo_exact_row(r, q, kinds, w, y);
    const std::size_t first = std::size_t{y} * w;
    const std::uint8_t* row_kinds = kinds + first;
    const std::int32_t* res = r + first;
    std::int32_t* row = q + first;
    std::uint32_t keep[kWidest];  // all ones where the sample and its left one are lattice
    std::uint32_t add[kWidest];
    std::uint32_t beyond = 0;
    // The masks of this row and the row above and the values above, one
    // place to the right, behind a lattice-free zero: the left and
    // upper-left neighbours of the first sample, and the whole row above the
    // first row, are then no neighbours without a test per sample, and the
    // pass below vectorises.
    std::uint32_t masks[kWidest + 1];
    std::uint32_t upper_masks[kWidest + 1];
    std::uint32_t uppers[kWidest + 1];
    masks[0] = upper_masks[0] = uppers[0] = 0;
    for (std::uint32_t x = 0; x < w; ++x) masks[x + 1] = lattice_mask<true>(row_kinds, x);
    if (y > 0) {
        const std::int32_t* above = row - w;
        for (std::uint32_t x = 0; x < w; ++x) {
            upper_masks[x + 1] = lattice_mask<true>(row_kinds - w, x);
            uppers[x + 1] = static_cast<std::uint32_t>(above[x]);
        }
    } else {
        std::fill(upper_masks + 1, upper_masks + w + 1, 0u);
        std::fill(uppers + 1, uppers + w + 1, 0u);
    }
    for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint32_t mask = masks[x + 1];
        const std::uint32_t left_mask = masks[x];
        const std::uint32_t upper_mask = upper_masks[x + 1];
        const std::uint32_t upper_left_mask = upper_masks[x];
        const std::uint32_t upper = uppers[x + 1] & upper_mask;
        const std::uint32_t upper_left = uppers[x] & upper_left_mask;
        beyond |= beyond_proven_range(static_cast<std::int32_t>(uppers[x + 1])) & upper_mask;
        // U − UL when both are lattice, else nothing.
        const std::uint32_t slope = (upper - upper_left) & (upper_mask & upper_left_mask);
        const std::uint32_t residual = static_cast<std::uint32_t>(res[x]);
        // With a lattice left neighbour: L + slope; without one: U (or 0).
        const std::uint32_t lattice_add = ((slope & left_mask) | (upper & ~left_mask)) + residual;
        keep[x] = mask & left_mask;
        add[x] = (lattice_add & mask) | (residual & ~mask);
        beyond |= beyond_proven_range(res[x]) & mask;
    }
    std::uint32_t value = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
        value = (value & keep[x]) + add[x];
        row[x] = static_cast<std::int32_t>(value);
    }
    for (std::uint32_t x = 0; x < w; ++x) beyond |= beyond_proven_range(row[x]) & masks[x + 1];
    return beyond == 0 || lorenzo_exact_row(r, q, kinds, w, y);
}

// The careful row out of line, once for each instruction set: inlined into
// the page passes, its loops lose their registers to the passes around them
// and reload every pointer at every sample.
using CarefulRow = bool (*)(const std::int32_t* r, std::int32_t* q, const std::uint8_t* kinds, std::uint32_t w,
                            std::uint32_t y);

[[gnu::noinline]] bool lorenzo_careful_row_baseline(const std::int32_t* r, std::int32_t* q, const std::uint8_t* kinds,
                                                    std::uint32_t w, std::uint32_t y) {
    return lorenzo_careful_row_pass(r, q, kinds, w, y);
}

#if defined(__x86_64__)
#define QV_CAREFUL_AVX2 __attribute__((target("avx2")))

// Eight kinds from p on as lanes of all ones where they are lattice ones.
QV_CAREFUL_AVX2 inline __m256i lattice_lanes(const std::uint8_t* p) {
    const __m256i kinds = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return _mm256_cmpeq_epi32(kinds, _mm256_set1_epi32(kLattice));
}

// The lanes moved up one, lane 0 taking `first`: the left neighbours of the
// samples of a row's first eight.
QV_CAREFUL_AVX2 inline __m256i up_one(__m256i v, std::int32_t first) {
    const __m256i moved = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
    return _mm256_blend_epi32(moved, _mm256_set1_epi32(first), 1);
}

QV_CAREFUL_AVX2 inline __m256i lanes_beyond(__m256i v) {
    return _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(1 << 28)), 29);
}

// lorenzo_careful_row_pass eight samples a step, with the same values: the
// masks come straight from the kinds and the row above (the passes' copies
// into shifted arrays are read back across the stores that wrote them,
// which a core cannot forward), and the chain through the row, value =
// (value AND keep) + add, runs as a segmented prefix sum within each eight:
// each lane's (keep, add) is combined with the lane s below it for s = 1,
// 2, 4 (add += keep AND the lower add; keep AND= the lower keep), leaving in
// each lane the sum since the last zero keep at or below it and whether
// there was none, and the value carried in from the eight before is added
// where there was none. The masks are all ones or zero and the sums wrap,
// so every value is the serial chain's; what waits on the step before is an
// AND, an add and a broadcast.
template <int Shift>
QV_CAREFUL_AVX2 inline void combine_lower(__m256i& keep, __m256i& add) {
    const __m256i up = Shift == 1   ? _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)
                       : Shift == 2 ? _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5)
                                    : _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 3);
    constexpr int kBelow = (1 << Shift) - 1;  // the lanes with none s below them
    const __m256i lower_add = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(add, up), _mm256_setzero_si256(), kBelow);
    const __m256i lower_keep = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(keep, up), _mm256_set1_epi32(-1), kBelow);
    add = _mm256_add_epi32(add, _mm256_and_si256(keep, lower_add));
    keep = _mm256_and_si256(keep, lower_keep);
}

[[gnu::noinline]] QV_CAREFUL_AVX2 bool lorenzo_careful_row_avx2(const std::int32_t* r, std::int32_t* q,
                                                               const std::uint8_t* kinds, std::uint32_t w,
                                                               std::uint32_t y) {
    constexpr std::uint32_t kWidest = 64;
    if (w > kWidest) return lorenzo_exact_row(r, q, kinds, w, y);
    const std::size_t first = std::size_t{y} * w;
    const std::uint8_t* row_kinds = kinds + first;
    const std::uint8_t* upper_kinds = row_kinds - w;  // read only below a first row
    const std::int32_t* res = r + first;
    std::int32_t* row = q + first;
    const std::int32_t* above = row - w;
    const __m256i none = _mm256_setzero_si256();
    __m256i beyond = none;
    __m256i carry = none;
    std::uint32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i mask = lattice_lanes(row_kinds + x);
        const __m256i left_mask = x == 0 ? up_one(mask, 0) : lattice_lanes(row_kinds + x - 1);
        __m256i upper_mask = none;
        __m256i upper_left_mask = none;
        __m256i uppers = none;
        __m256i upper_lefts = none;
        if (y > 0) {
            upper_mask = lattice_lanes(upper_kinds + x);
            uppers = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + x));
            if (x == 0) {
                upper_left_mask = up_one(upper_mask, 0);
                upper_lefts = up_one(uppers, 0);
            } else {
                upper_left_mask = lattice_lanes(upper_kinds + x - 1);
                upper_lefts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + x - 1));
            }
        }
        const __m256i residual = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(res + x));
        const __m256i upper = _mm256_and_si256(uppers, upper_mask);
        const __m256i upper_left = _mm256_and_si256(upper_lefts, upper_left_mask);
        beyond = _mm256_or_si256(beyond, _mm256_and_si256(lanes_beyond(uppers), upper_mask));
        const __m256i slope =
            _mm256_and_si256(_mm256_sub_epi32(upper, upper_left), _mm256_and_si256(upper_mask, upper_left_mask));
        const __m256i lattice_add = _mm256_add_epi32(
            _mm256_or_si256(_mm256_and_si256(slope, left_mask), _mm256_andnot_si256(left_mask, upper)), residual);
        __m256i keep = _mm256_and_si256(mask, left_mask);
        __m256i add = _mm256_or_si256(_mm256_and_si256(lattice_add, mask), _mm256_andnot_si256(mask, residual));
        beyond = _mm256_or_si256(beyond, _mm256_and_si256(lanes_beyond(residual), mask));
        combine_lower<1>(keep, add);
        combine_lower<2>(keep, add);
        combine_lower<4>(keep, add);
        const __m256i values = _mm256_add_epi32(add, _mm256_and_si256(keep, carry));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), values);
        beyond = _mm256_or_si256(beyond, _mm256_and_si256(lanes_beyond(values), mask));
        carry = _mm256_permutevar8x32_epi32(values, _mm256_set1_epi32(7));
    }
    std::uint32_t any_beyond = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi32(beyond, none))) ^
                               0xFFFFFFFFu;
    // The samples past the last eight, one at a time, with the same terms.
    std::uint32_t value = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(carry));
    for (; x < w; ++x) {
        const std::uint32_t mask = lattice_mask<true>(row_kinds, x);
        const std::uint32_t left_mask = x > 0 ? lattice_mask<true>(row_kinds, x - 1) : 0u;
        const std::uint32_t upper_mask = y > 0 ? lattice_mask<true>(upper_kinds, x) : 0u;
        const std::uint32_t upper_left_mask = y > 0 && x > 0 ? lattice_mask<true>(upper_kinds, x - 1) : 0u;
        const std::uint32_t uppers = y > 0 ? static_cast<std::uint32_t>(above[x]) : 0u;
        const std::uint32_t upper = uppers & upper_mask;
        const std::uint32_t upper_left = y > 0 && x > 0 ? static_cast<std::uint32_t>(above[x - 1]) & upper_left_mask : 0u;
        any_beyond |= beyond_proven_range(static_cast<std::int32_t>(uppers)) & upper_mask;
        const std::uint32_t slope = (upper - upper_left) & (upper_mask & upper_left_mask);
        const std::uint32_t residual = static_cast<std::uint32_t>(res[x]);
        const std::uint32_t lattice_add = ((slope & left_mask) | (upper & ~left_mask)) + residual;
        const std::uint32_t keep = mask & left_mask;
        const std::uint32_t add = (lattice_add & mask) | (residual & ~mask);
        any_beyond |= beyond_proven_range(res[x]) & mask;
        value = (value & keep) + add;
        row[x] = static_cast<std::int32_t>(value);
        any_beyond |= beyond_proven_range(row[x]) & mask;
    }
    return any_beyond == 0 || lorenzo_exact_row(r, q, kinds, w, y);
}
#else
bool lorenzo_careful_row_avx2(const std::int32_t* r, std::int32_t* q, const std::uint8_t* kinds, std::uint32_t w,
                              std::uint32_t y) {
    return lorenzo_careful_row_baseline(r, q, kinds, w, y);
}
#endif

// Lorenzo over a page with escapes, which are rare: a row that neither holds
// an escape nor lies under one is the dense row recurrence in wrapping
// arithmetic (exact when its values, its residuals and the row above lie in
// the proven range), any other row the careful scan. False leaves the page to
// the careful scan of the whole layer.
QV_PAGE_PASS bool lorenzo_rows(const std::int32_t* r, std::int32_t* q, const std::uint8_t* kinds,
                               std::uint32_t w, std::uint32_t h, LorenzoRow dense_row, CarefulRow careful_row) {
    std::uint32_t beyond = 0;
    bool above_all_lattice = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::size_t first = std::size_t{y} * w;
        std::uint8_t any_escape = 0;
        for (std::uint32_t x = 0; x < w; ++x) any_escape |= kinds[first + x];
        const bool all_lattice = any_escape == 0;
        std::int32_t* row = q + first;
        const std::int32_t* res = r + first;
        if (all_lattice && (y == 0 || above_all_lattice)) {
            const std::int32_t* up = y == 0 ? nullptr : row - w;
            dense_row(up, res, row, w);
            if (up)
                for (std::uint32_t x = 0; x < w; ++x) beyond |= beyond_proven_range(up[x]);
        } else {
            if (!careful_row(r, q, kinds, w, y)) return false;
            above_all_lattice = all_lattice;
            continue;
        }
        for (std::uint32_t x = 0; x < w; ++x) beyond |= beyond_proven_range(row[x]) | beyond_proven_range(res[x]);
        above_all_lattice = true;
    }
    return beyond == 0;
}

// Previous-LOD where either layer has escapes: a lattice sample is
// 4 × base + residual where the base sample is a lattice one, the residual
// alone where it is not, and an escape keeps its stored bits; exact when the
// base and the residual of every lattice sample lie in the proven range.
// The selections as masks, so that the loop vectorises.
template <bool HasKinds, bool HasReferenceKinds>
QV_PAGE_PASS std::uint32_t previous_lod_masked(const std::int32_t* r, std::int32_t* q, const std::uint8_t* kinds,
                                               const std::int32_t* base, const std::uint8_t* reference_kinds,
                                               std::uint32_t n) {
    std::uint32_t beyond = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t lattice = lattice_mask<HasKinds>(kinds, i);
        const std::uint32_t b =
            static_cast<std::uint32_t>(base[i]) & lattice_mask<HasReferenceKinds>(reference_kinds, i);
        const std::uint32_t residual = static_cast<std::uint32_t>(r[i]);
        beyond |= (beyond_proven_range(static_cast<std::int32_t>(b)) | beyond_proven_range(r[i])) & lattice;
        q[i] = static_cast<std::int32_t>(((4u * b + residual) & lattice) | (residual & ~lattice));
    }
    return beyond;
}

QV_PAGE_PASS bool previous_lod_select(const std::int32_t* r, std::int32_t* q, const std::uint8_t* kinds,
                                      const Layer& reference, std::uint32_t n) {
    const std::int32_t* base = reference.values.data();
    const std::uint8_t* reference_kinds = reference.escapes == 0 ? nullptr : reference.kinds.data();
    std::uint32_t beyond = 0;
    if (kinds && reference_kinds)
        beyond = previous_lod_masked<true, true>(r, q, kinds, base, reference_kinds, n);
    else if (kinds)
        beyond = previous_lod_masked<true, false>(r, q, kinds, base, reference_kinds, n);
    else if (reference_kinds)
        beyond = previous_lod_masked<false, true>(r, q, kinds, base, reference_kinds, n);
    else
        beyond = previous_lod_masked<false, false>(r, q, kinds, base, reference_kinds, n);
    return beyond == 0;
}

// A plane is linear in x and y, so its predictions over a page w × h lie in
// i32 when those at the page's four corners do.
QV_PAGE_PASS bool plane_in_range(PlaneCoefficients plane, std::uint32_t w, std::uint32_t h) {
    const std::int64_t right = std::int64_t{plane.a} * (w - 1);
    const std::int64_t bottom = std::int64_t{plane.b} * (h - 1);
    return fits_i32(plane.c) && fits_i32(right + plane.c) && fits_i32(bottom + plane.c) &&
           fits_i32(right + bottom + plane.c);
}

// The plane's predictions along a row are linear in x, so they all lie in
// i32 when the row's first and last do; then wrapping 32-bit arithmetic
// gives them exactly, and a sum with a residual overflows exactly where its
// sign differs from both terms' (a test the loop vectorises).
QV_PAGE_PASS bool plane_dense(const std::int32_t* r, std::int32_t* q, std::uint32_t w, std::uint32_t h,
                              PlaneCoefficients plane) {
    const std::uint32_t slope = static_cast<std::uint32_t>(plane.a);
    std::uint32_t overflow = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::int64_t row_start = std::int64_t{plane.b} * y + plane.c;
        if (!fits_i32(row_start) || !fits_i32(std::int64_t{plane.a} * (w - 1) + row_start)) return false;
        const std::uint32_t start = static_cast<std::uint32_t>(row_start);
        const std::int32_t* res = r + std::size_t{y} * w;
        std::int32_t* row = q + std::size_t{y} * w;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t prediction = start + slope * x;
            const std::uint32_t residual = static_cast<std::uint32_t>(res[x]);
            const std::uint32_t v = prediction + residual;
            overflow |= (prediction ^ v) & (residual ^ v);
            row[x] = static_cast<std::int32_t>(v);
        }
    }
    return (overflow >> 31) == 0;
}

// A plane-predicted layer with escapes (an escape keeps its stored bits):
// the lattice samples as in plane_dense, the selections as masks, so that
// the loop vectorises. False where a corner's prediction leaves i32 or a
// lattice sum overflows: the careful scan then decides.
QV_PAGE_PASS bool plane_select(const std::int32_t* r, std::int32_t* q, const std::uint8_t* kinds, std::uint32_t w,
                               std::uint32_t h, PlaneCoefficients plane) {
    if (h == 0) return true;
    if (!plane_in_range(plane, w, h)) return false;
    const std::uint32_t slope = static_cast<std::uint32_t>(plane.a);
    std::uint32_t overflow = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint32_t start = static_cast<std::uint32_t>(std::int64_t{plane.b} * y + plane.c);
        // Row pointers, so that the accesses are plain strides.
        const std::size_t first = std::size_t{y} * w;
        const std::uint8_t* row_kinds = kinds + first;
        const std::int32_t* res = r + first;
        std::int32_t* row = q + first;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t lattice = lattice_mask<true>(row_kinds, x);
            const std::uint32_t prediction = start + slope * x;
            const std::uint32_t residual = static_cast<std::uint32_t>(res[x]);
            const std::uint32_t v = prediction + residual;
            overflow |= (prediction ^ v) & (residual ^ v) & lattice;
            row[x] = static_cast<std::int32_t>((v & lattice) | (residual & ~lattice));
        }
    }
    return (overflow >> 31) == 0;
}

// A plane-predicted page without escapes, straight from its base residuals
// (and a refined page's one-byte fine codes) into the grid in one pass,
// without the value and fine residual lists in between: the plane's
// predictions as in plane_dense, a refined page's heights as in
// refined_heights_into (fine = 4 × base + residual, exact for a base and a
// residual within the proven range). `fine_codes` null for an unrefined
// page. False where a fine code is not a one-byte one or a value leaves
// what these checks prove, with the grid rows of the page left in any
// state: the passes below then decide.
QV_PAGE_PASS bool plane_heights_into(const std::int32_t* base_residuals, const std::uint8_t* fine_codes,
                                     std::int32_t fine_scale, std::uint32_t w, std::uint32_t h,
                                     PlaneCoefficients plane, float step, float* grid, std::size_t stride) {
    const std::uint32_t slope = static_cast<std::uint32_t>(plane.a);
    const std::uint32_t fine_multiplier = static_cast<std::uint32_t>(fine_scale);
    std::uint32_t overflow = 0;
    std::uint32_t beyond = 0;
    std::uint8_t bad = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::int64_t row_start = std::int64_t{plane.b} * y + plane.c;
        if (!fits_i32(row_start) || !fits_i32(std::int64_t{plane.a} * (w - 1) + row_start)) return false;
        const std::uint32_t start = static_cast<std::uint32_t>(row_start);
        const std::int32_t* res = base_residuals + std::size_t{y} * w;
        float* out = grid + y * stride;
        if (fine_codes == nullptr) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t prediction = start + slope * x;
                const std::uint32_t r = static_cast<std::uint32_t>(res[x]);
                const std::uint32_t v = prediction + r;
                overflow |= (prediction ^ v) & (r ^ v);
                out[x] = static_cast<float>(static_cast<std::int32_t>(v)) * step;
            }
            continue;
        }
        const std::uint8_t* codes = fine_codes + std::size_t{y} * w;
        for (std::uint32_t x = 0; x < w; ++x) {
            bad |= static_cast<std::uint8_t>(codes[x] | (codes[x] - kFirstTokenCode));
            const std::uint32_t prediction = start + slope * x;
            const std::uint32_t r = static_cast<std::uint32_t>(res[x]);
            const std::uint32_t v = prediction + r;
            overflow |= (prediction ^ v) & (r ^ v);
            const std::uint32_t token = static_cast<std::uint32_t>(codes[x]) - kFirstTokenCode;
            const std::int32_t f = static_cast<std::int32_t>(static_cast<std::uint32_t>(unzigzag(token)) * fine_multiplier);
            beyond |= beyond_proven_range(static_cast<std::int32_t>(v)) | beyond_proven_range(f);
            out[x] = static_cast<float>(refined_value(static_cast<std::int32_t>(v), f)) * step;
        }
    }
    return (overflow >> 31) == 0 && beyond == 0 && (bad & 0x80) == 0;
}

#if defined(__x86_64__)
// What both plane passes step a row by: the lane numbers, a vector's first
// eight slopes and the step of eight, the samples in whole vectors and the
// mask of a row's last w mod 8.
struct PlaneRowLanes {
    __m256i lane, slopes, eight_slopes;
    std::uint32_t whole, rest;
    __m256i tail;
};
__attribute__((target("avx2"))) inline PlaneRowLanes plane_row_lanes(PlaneCoefficients plane, std::uint32_t w) {
    PlaneRowLanes v;
    v.lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    v.slopes = _mm256_mullo_epi32(_mm256_set1_epi32(plane.a), v.lane);
    v.eight_slopes = _mm256_set1_epi32(static_cast<std::int32_t>(8u * static_cast<std::uint32_t>(plane.a)));
    v.whole = w & ~7u;
    v.rest = w - v.whole;
    v.tail = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(v.rest)), v.lane);
    return v;
}

// plane_heights_into for an unrefined page, written out for AVX2: the same
// sums and the same products, so the same bits. The rows' range checks are
// made once, at the corners; each row's predictions step by eight slopes a
// vector, the overflow test stays in a vector to the page's end, and a
// row's last w mod 8 samples are masked loads and stores.
__attribute__((target("avx2"))) bool plane_heights_avx2(const std::int32_t* residuals, std::uint32_t w,
                                                         std::uint32_t h, PlaneCoefficients plane, float step,
                                                         float* grid, std::size_t stride) {
    if (h == 0) return true;
    if (!plane_in_range(plane, w, h)) return false;
    const auto [lane, slopes, eight_slopes, whole, rest, tail] = plane_row_lanes(plane, w);
    const __m256 steps = _mm256_set1_ps(step);
    __m256i overflow = _mm256_setzero_si256();
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::int32_t start = static_cast<std::int32_t>(std::int64_t{plane.b} * y + plane.c);
        __m256i prediction = _mm256_add_epi32(_mm256_set1_epi32(start), slopes);
        const std::int32_t* res = residuals + std::size_t{y} * w;
        float* out = grid + y * stride;
        std::uint32_t x = 0;
        for (; x < whole; x += 8) {
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(res + x));
            const __m256i v = _mm256_add_epi32(prediction, r);
            overflow = _mm256_or_si256(
                overflow, _mm256_and_si256(_mm256_xor_si256(prediction, v), _mm256_xor_si256(r, v)));
            _mm256_storeu_ps(out + x, _mm256_mul_ps(_mm256_cvtepi32_ps(v), steps));
            prediction = _mm256_add_epi32(prediction, eight_slopes);
        }
        if (x < w) {
            // The lanes past the row read as 0, so they add no overflow.
            const __m256i r = _mm256_maskload_epi32(res + x, tail);
            const __m256i v = _mm256_add_epi32(prediction, r);
            overflow = _mm256_or_si256(
                overflow, _mm256_and_si256(_mm256_xor_si256(prediction, v), _mm256_xor_si256(r, v)));
            _mm256_maskstore_ps(out + x, tail, _mm256_mul_ps(_mm256_cvtepi32_ps(v), steps));
        }
    }
    return _mm256_movemask_ps(_mm256_castsi256_ps(overflow)) == 0;
}

// The heights of eight samples of a refined plane page from their
// predictions, base residuals and fine codes; `lattice` clears the lanes past
// a row from the checks.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256 refined_octet(
    __m256i prediction, __m256i r, __m256i codes, __m256i lattice, __m256i scale, __m256 steps, __m256i& overflow,
    __m256i& beyond, __m256i& bad) {
    const __m256i v = _mm256_add_epi32(prediction, r);
    overflow = _mm256_or_si256(overflow, _mm256_and_si256(_mm256_xor_si256(prediction, v), _mm256_xor_si256(r, v)));
    beyond = _mm256_or_si256(beyond, _mm256_and_si256(_mm256_add_epi32(v, _mm256_set1_epi32(1 << 28)), lattice));
    // A code below 3 or above 127 sets bit 7 of the code or of the code − 3.
    const __m256i token = _mm256_sub_epi32(codes, _mm256_set1_epi32(kFirstTokenCode));
    bad = _mm256_or_si256(bad, _mm256_and_si256(_mm256_or_si256(codes, token), lattice));
    const __m256i residual = _mm256_xor_si256(
        _mm256_srli_epi32(token, 1), _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(token, _mm256_set1_epi32(1))));
    const __m256i fine = _mm256_add_epi32(_mm256_slli_epi32(v, 2), _mm256_mullo_epi32(residual, scale));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(fine), steps);
}

// plane_heights_into for a refined page with a fine layer of one-byte codes,
// written out for AVX2 as plane_heights_avx2 is: the same sums, products and
// conversions, so the same bits, and the same answer. The fine residuals'
// range check is left out, which is exact: a one-byte token's residual
// (|r| ≤ 62) times a scale of at most kLargestBulkScale lies inside the
// proven range, and a page with any other code is refused anyway. A row's
// last w mod 8 codes are the row's last eight bytes moved down a few lanes
// (a row is never read past its end); a page narrower than a vector, or
// with a larger scale, takes the generic loop.
__attribute__((target("avx2"))) bool plane_refined_heights_avx2(const std::int32_t* residuals,
                                                                 const std::uint8_t* fine_codes,
                                                                 std::int32_t fine_scale, std::uint32_t w,
                                                                 std::uint32_t h, PlaneCoefficients plane,
                                                                 float step, float* grid, std::size_t stride) {
    if (w < 8 || fine_scale > kLargestBulkScale || fine_scale < -kLargestBulkScale)
        return plane_heights_into(residuals, fine_codes, fine_scale, w, h, plane, step, grid, stride);
    if (h == 0) return true;
    if (!plane_in_range(plane, w, h)) return false;
    const auto [lane, slopes, eight_slopes, whole, rest, tail] = plane_row_lanes(plane, w);
    // Lane i of a row's tail is byte 8 − rest + i of the row's last eight.
    const __m256i tail_codes = _mm256_add_epi32(lane, _mm256_set1_epi32(static_cast<std::int32_t>(8 - rest)));
    const __m256i scale = _mm256_set1_epi32(fine_scale);
    const __m256 steps = _mm256_set1_ps(step);
    __m256i overflow = _mm256_setzero_si256();
    __m256i beyond = _mm256_setzero_si256();
    __m256i bad = _mm256_setzero_si256();
    const __m256i all = _mm256_set1_epi32(-1);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::int32_t start = static_cast<std::int32_t>(std::int64_t{plane.b} * y + plane.c);
        __m256i prediction = _mm256_add_epi32(_mm256_set1_epi32(start), slopes);
        const std::int32_t* res = residuals + std::size_t{y} * w;
        const std::uint8_t* codes = fine_codes + std::size_t{y} * w;
        float* out = grid + y * stride;
        std::uint32_t x = 0;
        for (; x < whole; x += 8) {
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(res + x));
            const __m256i c = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + x)));
            _mm256_storeu_ps(out + x, refined_octet(prediction, r, c, all, scale, steps, overflow, beyond, bad));
            prediction = _mm256_add_epi32(prediction, eight_slopes);
        }
        if (x < w) {
            // The residual lanes past the row read as 0, so they add no
            // overflow; their codes and ranges are masked off.
            const __m256i r = _mm256_maskload_epi32(res + x, tail);
            const __m256i last = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + w - 8)));
            const __m256i c = _mm256_permutevar8x32_epi32(last, tail_codes);
            _mm256_maskstore_ps(out + x, tail, refined_octet(prediction, r, c, tail, scale, steps, overflow, beyond, bad));
        }
    }
    const bool overflowed = _mm256_movemask_ps(_mm256_castsi256_ps(overflow)) != 0;
    const bool out_of_range = !_mm256_testz_si256(beyond, _mm256_set1_epi32(static_cast<std::int32_t>(0xE0000000u)));
    const bool other_codes = !_mm256_testz_si256(bad, _mm256_set1_epi32(0x80));
    return !overflowed && !out_of_range && !other_codes;
}
#else
bool plane_heights_avx2(const std::int32_t*, std::uint32_t, std::uint32_t, PlaneCoefficients, float, float*,
                        std::size_t) {
    return false;
}
bool plane_refined_heights_avx2(const std::int32_t*, const std::uint8_t*, std::int32_t, std::uint32_t,
                                std::uint32_t, PlaneCoefficients, float, float*, std::size_t) {
    return false;
}
#endif

// One layer's samples from its residuals, for any predictor, escapes included.
QV_PAGE_PASS bool layer_values(std::uint8_t predictor, std::uint32_t w, PlaneCoefficients plane,
                               const Layer* reference, Layer& layer, LorenzoRow dense_row, CarefulRow careful_row) {
    const std::uint32_t n = static_cast<std::uint32_t>(layer.residuals.size());
    const std::uint32_t h = n / w;
    layer.values.resize(n);
    const std::int32_t* r = layer.residuals.data();
    std::int32_t* q = layer.values.data();
    if (layer.escapes == 0) {
        switch (predictor) {
            case PREDICTOR_LORENZO:
                if (lorenzo_dense(r, q, w, h, dense_row)) return true;
                break;  // beyond the proven range: the careful scan below decides
            case PREDICTOR_PLANE: return plane_dense(r, q, w, h, plane);
            case PREDICTOR_ZERO: std::copy(r, r + n, q); return true;
            case PREDICTOR_PREVIOUS_LOD:
                if (reference && reference->escapes == 0) {
                    // Both layers all lattice: fine = 4 × base + residual. A
                    // base within the proven range keeps it inside i32.
                    const std::int32_t* base = reference->values.data();
                    std::uint32_t beyond = 0;
                    for (std::uint32_t i = 0; i < n; ++i) {
                        beyond |= beyond_proven_range(base[i]) | beyond_proven_range(r[i]);
                        q[i] = refined_value(base[i], r[i]);
                    }
                    if (beyond == 0) return true;
                }
                break;
            default: return false;
        }
    } else if (predictor == PREDICTOR_LORENZO) {
        if (lorenzo_rows(r, q, layer.kinds.data(), w, h, dense_row, careful_row)) return true;
    } else if (predictor == PREDICTOR_PLANE) {
        if (plane_select(r, q, layer.kinds.data(), w, h, plane)) return true;
    }
    if (predictor == PREDICTOR_PREVIOUS_LOD && reference && (layer.escapes != 0 || reference->escapes != 0)) {
        if (previous_lod_select(r, q, layer.escapes == 0 ? nullptr : layer.kinds.data(), *reference, n)) return true;
    }
    const std::uint8_t* kinds = layer.escapes == 0 ? nullptr : layer.kinds.data();
    auto valid = [&](std::size_t i) { return kinds == nullptr || kinds[i] == kLattice; };
    const std::uint8_t* reference_kinds =
        reference && reference->escapes != 0 ? reference->kinds.data() : nullptr;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t{y} * w + x;
            if (!valid(i)) {
                q[i] = r[i];
                continue;
            }
            std::int64_t prediction = 0;
            switch (predictor) {
                case PREDICTOR_LORENZO: {
                    prediction = lorenzo_prediction(q, valid, i, x, y, w);
                    break;
                }
                case PREDICTOR_PLANE:
                    prediction = std::int64_t{plane.a} * x + std::int64_t{plane.b} * y + plane.c;
                    if (!fits_i32(prediction)) return false;
                    break;
                case PREDICTOR_PREVIOUS_LOD:
                    if (reference && (reference_kinds == nullptr || reference_kinds[i] == kLattice)) {
                        const std::int32_t v = reference->values[i];
                        if (v < -(1 << 29) || v > (1 << 29) - 1) return false;
                        prediction = std::int64_t{4} * v;
                    }
                    break;
                case PREDICTOR_ZERO: break;
                default: return false;
            }
            const std::int64_t v = prediction + r[i];
            if (!fits_i32(v)) return false;
            q[i] = static_cast<std::int32_t>(v);
        }
    return true;
}

// The heights of a refined page where neither layer has an escape, straight
// from the base values and the fine residuals (fine = 4 × base + residual),
// without the fine values in between; false where a value is beyond the
// proven range, with the grid rows of the page left in any state.
QV_PAGE_PASS bool refined_heights_into(const Layer& base, const Layer& fine, std::uint32_t w, std::uint32_t h,
                                       float step, float* grid, std::size_t stride) {
    const std::int32_t* b = base.values.data();
    const std::int32_t* r = fine.residuals.data();
    std::uint32_t beyond = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        float* row = grid + y * stride;
        const std::size_t first = std::size_t{y} * w;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::int32_t bv = b[first + x];
            const std::int32_t rv = r[first + x];
            beyond |= beyond_proven_range(bv) | beyond_proven_range(rv);
            row[x] = static_cast<float>(refined_value(bv, rv)) * step;
        }
    }
    return beyond == 0;
}

// Whether row `kinds` of w samples holds an escape; a loop without a branch
// per sample, which the compiler vectorises.
QV_PAGE_PASS bool row_has_escape(const std::uint8_t* kinds, std::uint32_t w) {
    std::uint8_t any = 0;
    for (std::uint32_t x = 0; x < w; ++x) any |= kinds[x];
    return any != kLattice;
}

// The heights of a Lorenzo page whose base layer holds escapes, and whose
// fine layer (null for a page decoded from its base layer alone) holds
// none. An escape changes the predictions only of its own row (the samples
// right of it) and of the row under it (the samples under and right-under
// it): those rows are scanned carefully, and every other row is the dense
// pass, continued from the row above it. `rows` is scratch. False where a
// value leaves the proven range, a careful sum overflows or the nodata
// count is not the page's, with the grid rows of the page left in any
// state: the general passes then decide.
QV_PAGE_PASS bool lorenzo_escape_heights(const Layer& base, const Layer* fine, std::uint32_t nodata_count,
                                         std::uint32_t w, std::uint32_t h, float step, float* grid,
                                         std::size_t stride, std::vector<std::int32_t>& rows,
                                         LorenzoHeights heights_below, CarefulRow careful_row) {
    const std::uint8_t* kinds = base.kinds.data();
    const std::int32_t* r = base.residuals.data();
    if (fine == nullptr) {
        std::uint32_t nodata = 0;
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) nodata += kinds[i] == kNodata;
        if (nodata != nodata_count) return false;
    } else if (nodata_count != 0) {
        return false;
    }
    rows.resize(2 * std::size_t{w});
    // The dense pass runs on `above`; a careful row is made in `current`
    // from the row above it, then becomes `above`.
    std::int32_t* above = rows.data();
    std::int32_t* current = above + w;
    std::fill(above, above + w, 0);
    std::uint32_t beyond = 0;
    bool escape_above = false;
    std::uint32_t y = 0;
    while (y < h) {
        const std::size_t first = std::size_t{y} * w;
        const bool escape_here = row_has_escape(kinds + first, w);
        if (!escape_here && !escape_above) {
            std::uint32_t end = y + 1;
            while (end < h && !row_has_escape(kinds + std::size_t{end} * w, w)) ++end;
            const FineResiduals f{fine ? fine->residuals.data() + first : nullptr, nullptr, 1};
            if (!heights_below(r + first, f, w, end - y, step, grid + y * stride, stride, above)) return false;
            y = end;
            continue;
        }
        // The careful scan sees the row above (`above`) and this one
        // (`current`, right after it) as rows 0 and 1.
        if (y == 0 ? !careful_row(r, current, kinds, w, 0)
                   : !careful_row(r + first - w, above, kinds + first - w, w, 1))
            return false;
        const std::uint8_t* row_kinds = kinds + first;
        float* out = grid + y * stride;
        if (fine == nullptr) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t lattice = lattice_mask<true>(row_kinds, x);
                const std::uint32_t q = static_cast<std::uint32_t>(current[x]);
                beyond |= beyond_proven_range(current[x]) & lattice;
                const std::uint32_t height = std::bit_cast<std::uint32_t>(static_cast<float>(current[x]) * step);
                out[x] = std::bit_cast<float>((height & lattice) | (q & ~lattice));
            }
        } else {
            // An escape of the base layer predicts nothing for the fine one.
            const std::int32_t* fr = fine->residuals.data() + first;
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t b = static_cast<std::uint32_t>(current[x]) & lattice_mask<true>(row_kinds, x);
                beyond |= beyond_proven_range(static_cast<std::int32_t>(b)) | beyond_proven_range(fr[x]);
                out[x] = static_cast<float>(refined_value(static_cast<std::int32_t>(b), fr[x])) * step;
            }
        }
        std::copy(current, current + w, above);
        escape_above = escape_here;
        ++y;
    }
    return beyond == 0;
}

// The page from its rANS-decoded layers (fine only for a refined page).
QV_PAGE_PASS bool finish_page_passes(const PageView& page, bool base_only, const std::vector<std::uint8_t>& base_bytes,
                                     const std::vector<std::uint8_t>& fine_bytes, float* grid, std::size_t stride,
                                     Layer& base, Layer& fine, std::vector<std::int32_t>& row, LorenzoHeights heights,
                                     LorenzoHeights heights_below, LorenzoRow dense_row, CarefulRow careful_row,
                                     bool vector) {
    const std::uint32_t n = page.token_count;
    const std::uint32_t w = page.entry.width;
    const bool refined = (page.entry.flags & FLAG_PROGRESSIVE) && !base_only;
    if (!layer_residuals(base_bytes, n, page.base_residual_scale, base, vector)) return false;
    // The page noise makes the encoder pick: plane-predicted, a fine layer
    // of one-byte codes.
    if (page.entry.predictor == PREDICTOR_PLANE && base.escapes == 0 && page.entry.nodata_count == 0 &&
        (!refined || (page.enhancement_predictor == PREDICTOR_PREVIOUS_LOD && fine_bytes.size() == n &&
                      page.enhancement_residual_scale <= kLargestBulkScale))) {
        const PlaneCoefficients plane{page.plane_a, page.plane_b, page.plane_c};
        if (vector && !refined) {
            if (plane_heights_avx2(base.residuals.data(), w, page.entry.height, plane,
                                   base_only ? page.base_step : page.fine_step, grid, stride))
                return true;
        } else if (vector) {
            if (plane_refined_heights_avx2(base.residuals.data(), fine_bytes.data(), page.enhancement_residual_scale,
                                           w, page.entry.height, plane, page.fine_step, grid, stride))
                return true;
        } else if (plane_heights_into(base.residuals.data(), refined ? fine_bytes.data() : nullptr,
                               page.enhancement_residual_scale, w, page.entry.height, plane,
                               base_only ? page.base_step : page.fine_step, grid, stride))
            return true;
    }
    // The common page: Lorenzo base, no escapes, refined (if at all) from
    // the base values, straight into the grid; a fine layer of one-byte
    // codes (the direct form) read as it is.
    const bool lorenzo_lattice = page.entry.predictor == PREDICTOR_LORENZO && base.escapes == 0 &&
                                 page.entry.nodata_count == 0 &&
                                 (!refined || page.enhancement_predictor == PREDICTOR_PREVIOUS_LOD);
    const float step = base_only ? page.base_step : page.fine_step;
    row.resize(w);
    if (lorenzo_lattice && refined && fine_bytes.size() == n && page.enhancement_residual_scale <= kLargestBulkScale) {
        const FineResiduals codes{nullptr, fine_bytes.data(), page.enhancement_residual_scale};
        if (heights(base.residuals.data(), codes, w, page.entry.height, step, grid, stride, row.data())) return true;
    }
    if (refined && !layer_residuals(fine_bytes, n, page.enhancement_residual_scale, fine, vector)) return false;
    if (page.entry.predictor == PREDICTOR_LORENZO && base.escapes != 0 &&
        (!refined || (page.enhancement_predictor == PREDICTOR_PREVIOUS_LOD && fine.escapes == 0)) &&
        lorenzo_escape_heights(base, refined ? &fine : nullptr, page.entry.nodata_count, w, page.entry.height, step,
                               grid, stride, row, heights_below, careful_row))
        return true;
    if (lorenzo_lattice && (!refined || fine.escapes == 0)) {
        const FineResiduals residuals{refined ? fine.residuals.data() : nullptr, nullptr, 1};
        if (heights(base.residuals.data(), residuals, w, page.entry.height, step, grid, stride, row.data()))
            return true;
    }
    const PlaneCoefficients plane{page.plane_a, page.plane_b, page.plane_c};
    if (!layer_values(page.entry.predictor, w, plane, nullptr, base, dense_row, careful_row)) return false;
    if (refined) {
        const bool all_lattice = fine.escapes == 0 && base.escapes == 0 && page.entry.nodata_count == 0;
        if (page.enhancement_predictor == PREDICTOR_PREVIOUS_LOD && all_lattice &&
            refined_heights_into(base, fine, w, page.entry.height, page.fine_step, grid, stride))
            return true;
        if (!layer_values(page.enhancement_predictor, w, {}, &base, fine, dense_row, careful_row)) return false;
    }
    const Layer& result = refined ? fine : base;
    const std::int32_t* q = result.values.data();
    if (result.escapes == 0) {
        if (page.entry.nodata_count != 0) return false;
        for (std::uint32_t y = 0; y < page.entry.height; ++y) {
            float* row = grid + y * stride;
            const std::int32_t* values = q + std::size_t{y} * w;
            for (std::uint32_t x = 0; x < w; ++x) row[x] = static_cast<float>(values[x]) * step;
        }
        return true;
    }
    const std::uint8_t* kinds = result.kinds.data();
    std::uint32_t nodata = 0;
    for (std::uint32_t i = 0; i < n; ++i) nodata += kinds[i] == kNodata;
    if (nodata != page.entry.nodata_count) return false;
    for (std::uint32_t y = 0; y < page.entry.height; ++y) {
        float* row = grid + y * stride;
        const std::size_t first = std::size_t{y} * w;
        // An escape keeps its stored bits; selected by mask, so that the
        // loop vectorises.
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t lattice = lattice_mask<true>(kinds, static_cast<std::uint32_t>(first + x));
            const std::uint32_t height = std::bit_cast<std::uint32_t>(static_cast<float>(q[first + x]) * step);
            row[x] = std::bit_cast<float>((height & lattice) | (static_cast<std::uint32_t>(q[first + x]) & ~lattice));
        }
    }
    return true;
}


bool finish_page_baseline(const PageView& page, bool base_only, const std::vector<std::uint8_t>& base_bytes,
                          const std::vector<std::uint8_t>& fine_bytes, float* grid, std::size_t stride, Layer& base,
                          Layer& fine, std::vector<std::int32_t>& row) {
    return finish_page_passes(page, base_only, base_bytes, fine_bytes, grid, stride, base, fine, row,
                              lorenzo_heights_scalar, lorenzo_heights_below_scalar, lorenzo_row_scalar,
                              lorenzo_careful_row_baseline, false);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool finish_page_avx2(const PageView& page, bool base_only,
                                                       const std::vector<std::uint8_t>& base_bytes,
                                                       const std::vector<std::uint8_t>& fine_bytes, float* grid,
                                                       std::size_t stride, Layer& base, Layer& fine,
                                                       std::vector<std::int32_t>& row) {
    return finish_page_passes(page, base_only, base_bytes, fine_bytes, grid, stride, base, fine, row,
                              lorenzo_heights_avx2, lorenzo_heights_below_avx2, lorenzo_row_avx2,
                              lorenzo_careful_row_avx2, true);
}
#else
bool finish_page_avx2(const PageView& page, bool base_only, const std::vector<std::uint8_t>& base_bytes,
                      const std::vector<std::uint8_t>& fine_bytes, float* grid, std::size_t stride, Layer& base,
                      Layer& fine, std::vector<std::int32_t>& row) {
    return finish_page_baseline(page, base_only, base_bytes, fine_bytes, grid, stride, base, fine, row);
}
#endif

}  // namespace

void FastPageDecoder::decode_batch_into(const PageView* pages, std::size_t count, bool base_only, float* const* grids,
                                        std::size_t stride, const std::uint8_t* readable_end, bool* decoded) {
    count = std::min(count, kBatchPages);
    // Where the pages' layers fill more than one batch, the base layers in
    // one and the fine layers in another, not side by side: a fine layer has
    // a few symbols, whose vector steps search their ranges and outpace
    // steps that wait on slot-table loads, and a batch steps no faster than
    // its slowest group. Fewer pages' layers go in one batch, which keeps
    // three groups stepping together.
    std::size_t refined_pages = 0;
    for (std::size_t i = 0; i < count; ++i)
        refined_pages += (pages[i].entry.flags & FLAG_PROGRESSIVE) && !base_only ? 1 : 0;
    const bool one_batch = count + refined_pages <= rans::LayerBatchDecoder::kMaxLayers;
    rans::LayerJob base_jobs[2 * kBatchPages];
    rans::LayerJob fine_jobs[kBatchPages];
    std::size_t base_job[kBatchPages];
    std::size_t fine_job[kBatchPages];
    std::size_t base_count = 0;
    std::size_t fine_count = 0;
    std::uint64_t most = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const PageView& page = pages[i];
        const std::uint32_t n = page.token_count;
        const std::uint32_t w = page.entry.width;
        decoded[i] = w != 0 && n % w == 0 && n / w == page.entry.height;
        // A layer's bytes are at most five per sample, the page's own
        // limit; the pages of a container share one size but for the edges.
        most = std::max(most, std::uint64_t{5} * n);
        if (!decoded[i]) continue;
        base_job[i] = base_count;
        base_jobs[base_count++] = {page.base_layer, &base_bytes_[i], readable_end};
        if ((page.entry.flags & FLAG_PROGRESSIVE) && !base_only) {
            fine_job[i] = fine_count;
            fine_jobs[fine_count++] = {page.enhancement_layer, &fine_bytes_[i], readable_end};
        }
    }
    if (one_batch) {
        // The fine layers after the base ones, in the one batch.
        std::copy(fine_jobs, fine_jobs + fine_count, base_jobs + base_count);
        rans_.decode(std::span(base_jobs, base_count + fine_count), most, avx2_);
        std::copy(base_jobs + base_count, base_jobs + base_count + fine_count, fine_jobs);
    } else {
        rans_.decode(std::span(base_jobs, base_count), most, avx2_);
        rans_.decode(std::span(fine_jobs, fine_count), most, avx2_);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!decoded[i]) continue;
        const bool refined = (pages[i].entry.flags & FLAG_PROGRESSIVE) && !base_only;
        // A layer longer than its own page allows (the batch's limit is its
        // largest page's) is refused by the token scan.
        decoded[i] = base_jobs[base_job[i]].decoded && (!refined || fine_jobs[fine_job[i]].decoded) &&
                     (avx2_ ? finish_page_avx2 : finish_page_baseline)(pages[i], base_only, base_bytes_[i],
                                                                      fine_bytes_[i], grids[i], stride, base_, fine_,
                                                                      row_);
    }
}

}  // namespace qv::formats::height_codec::decode
