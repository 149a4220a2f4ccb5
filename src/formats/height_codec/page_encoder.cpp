#include "formats/height_codec/page_encoder.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/container.hpp"
#include "formats/height_codec/integer_limits.hpp"
#include "formats/height_codec/rans.hpp"
#include "formats/height_codec/token_stream.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::formats::height_codec {

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

i128 det3(i128 a, i128 b, i128 c, i128 d, i128 e, i128 f, i128 g, i128 h, i128 i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// N / M to the nearest integer, ties to even, with the sign of N × M; a
// result outside i32 becomes 0.
std::int32_t round_quotient(i128 n, i128 m) {
    const u128 un = n < 0 ? static_cast<u128>(-n) : static_cast<u128>(n);
    const u128 um = m < 0 ? static_cast<u128>(-m) : static_cast<u128>(m);
    u128 q = un / um;
    const u128 r = un % um;
    if (2 * r > um || (2 * r == um && (q & 1) != 0)) ++q;
    const bool negative = (n < 0) != (m < 0) && q != 0;
    if (q > (negative ? u128{1} << 31 : (u128{1} << 31) - 1)) return 0;
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(q)) : static_cast<std::int32_t>(q);
}

std::vector<float> reconstruct(std::span<const QuantizedSample> samples, float step) {
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = dequantize(samples[i], step);
    return out;
}

// Whether a decoder may rebuild a Lorenzo base layer as a two-dimensional
// prefix sum of its residuals instead of a serial scan.
bool lorenzo_prefix_sum_holds(std::span<const std::uint32_t> tokens, std::span<const QuantizedSample> base,
                              std::uint32_t width) {
    const std::size_t n = base.size();
    if (width == 0 || n == 0 || n % width != 0 || tokens.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (tokens[i] == TOKEN_NODATA || tokens[i] == TOKEN_RAW || base[i].kind != SampleKind::Lattice) return false;
    std::vector<std::int32_t> sums(n);
    for (std::size_t row = 0; row < n / width; ++row) {
        std::int32_t running = 0;
        for (std::size_t x = 0; x < width; ++x) {
            if (__builtin_add_overflow(running, unzigzag(tokens[row * width + x]), &running)) return false;
            sums[row * width + x] = running;
        }
    }
    for (std::size_t i = width; i < n; ++i)
        if (__builtin_add_overflow(sums[i], sums[i - width], &sums[i])) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (sums[i] != base[i].q()) return false;
    return true;
}

// Every raw escape followed by the bits of a finite float.
QvxzResult<void> check_raw_tokens(std::span<const std::uint32_t> tokens) {
    for (std::size_t w = 0; w < tokens.size(); ++w) {
        if (tokens[w] != TOKEN_RAW) continue;
        if (w + 1 >= tokens.size())
            return unexpected(QvxzError::invalid_argument("RAW token is missing its binary32 payload"));
        if ((tokens[w + 1] & 0x7F800000u) == 0x7F800000u)
            return unexpected(QvxzError::invalid_argument("RAW token carries non-finite binary32 bits"));
        ++w;
    }
    return {};
}

bool fits_direct_form(std::span<const std::uint32_t> tokens) {
    return std::all_of(tokens.begin(), tokens.end(), [](std::uint32_t t) { return t <= kMaxDirectToken; });
}

// The run thresholds a layer is written with, in the order of preference on
// equal sizes. On terrain, runs from 16 or 32 on never beat these three, and
// every threshold tried costs a full rANS coding of the layer.
constexpr std::size_t kRunThresholds[] = {predict::kNoRuns, 8, kMinRunLength};

struct BaseLayer {
    std::uint8_t predictor = PREDICTOR_LORENZO;
    PlaneCoefficients plane;
    NormalizedTokens tokens;
    std::vector<std::uint8_t> layer;
};

QvxzResult<BaseLayer> candidate_layer(std::span<const QuantizedSample> base, std::uint32_t width,
                                      std::uint8_t predictor, PlaneCoefficients plane) {
    auto tokens = predict::encode_residual_tokens(base, width, predictor, plane, std::nullopt);
    if (!tokens) return unexpected(std::move(tokens).error());
    auto normalized = predict::normalize_residual_tokens(*tokens);
    if (!normalized) return unexpected(std::move(normalized).error());
    return BaseLayer{predictor, plane, std::move(normalized).value(), {}};
}

}  // namespace

namespace encode {

PlaneCoefficients fit_plane(std::span<const QuantizedSample> samples, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || std::uint64_t{width} * height != samples.size()) return {};
    i128 n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sq = 0, sxq = 0, syq = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].kind != SampleKind::Lattice) continue;
        const i128 x = static_cast<i128>(i % width);
        const i128 y = static_cast<i128>(i / width);
        const i128 q = samples[i].q();
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
        sq += q;
        sxq += x * q;
        syq += y * q;
    }
    if (n == 0) return {};
    const i128 d = det3(sxx, sxy, sx, sxy, syy, sy, sx, sy, n);
    if (d == 0) return {0, 0, round_quotient(sq, n)};
    const i128 da = det3(sxq, sxy, sx, syq, syy, sy, sq, sy, n);
    const i128 db = det3(sxx, sxq, sx, sxy, syq, sy, sx, sq, n);
    const i128 dc = det3(sxx, sxy, sxq, sxy, syy, syq, sx, sy, sq);
    return {round_quotient(da, d), round_quotient(db, d), round_quotient(dc, d)};
}

QvxzResult<float> checked_max_error(std::span<const float> source, std::span<const float> reconstruction, float bound) {
    if (source.size() != reconstruction.size())
        return unexpected(QvxzError::invalid_argument("source/reconstruction length mismatch"));
    float worst = 0.0f;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const float s = source[i];
        const float r = reconstruction[i];
        if (std::isnan(s)) {
            if (!std::isnan(r))
                return unexpected(QvxzError::invalid_argument("nodata did not round-trip at sample " + std::to_string(i)));
            continue;
        }
        const float d = std::fabs(s - r);
        if (!std::isfinite(d) || d > bound)
            return unexpected(QvxzError::invalid_argument("error bound violated at sample " + std::to_string(i) +
                                                          ": error=" + foundation::util::plain_number(d) +
                                                          " bound=" + foundation::util::plain_number(bound)));
        if (d > worst) worst = d;
    }
    return worst;
}

QvxzResult<std::vector<std::uint8_t>> encode_token_layer(std::span<const std::uint32_t> tokens) {
    QV_TRY(check_raw_tokens(tokens));
    return RansEncoded::encode(predict::write_token_bytes(tokens));
}

QvxzResult<TokenLayer> encode_smallest_token_layer(std::span<const std::uint32_t> tokens) {
    QV_TRY(check_raw_tokens(tokens));
    // The lengths of the maximal runs of equal non-raw tokens: a writer
    // threshold between two of them writes the same bytes as the next one up.
    std::vector<std::size_t> runs;
    for (std::size_t i = 0; i < tokens.size();) {
        if (tokens[i] == TOKEN_RAW) {
            i += 2;
            continue;
        }
        std::size_t run = 1;
        while (i + run < tokens.size() && tokens[i + run] == tokens[i]) ++run;
        if (run >= kMinRunLength) runs.push_back(run);
        i += run;
    }
    auto runs_from = [&](std::size_t min_run) {
        return std::count_if(runs.begin(), runs.end(), [&](std::size_t run) { return run >= min_run; });
    };
    // Single codes first, then ever shorter runs: on equal lengths the layer
    // with fewer runs is kept, and one without any is the direct form's
    // bytes when every token fits one byte.
    TokenLayer best;
    bool have = false;
    std::ptrdiff_t written_runs = 0;
    for (const std::size_t min_run : kRunThresholds) {
        const std::ptrdiff_t count = min_run == predict::kNoRuns ? 0 : runs_from(min_run);
        if (have && count == written_runs) continue;  // the same bytes as the layer before
        auto layer = RansEncoded::encode(predict::write_token_bytes(tokens, min_run));
        if (!layer) return unexpected(std::move(layer).error());
        if (!have || layer->size() < best.layer.size()) {
            best.layer = std::move(layer).value();
            best.single_codes = count == 0;
        }
        have = true;
        written_runs = count;
    }
    return best;
}

QvxzResult<std::vector<std::uint8_t>> encode_packed_layer(std::span<const std::uint8_t> bytes) {
    return RansEncoded::encode(bytes);
}

}  // namespace encode

QvxzResult<EncodedPageJob> encode_page(const PageJob& job, const EncodeOptions& options) {
    const float eps = options.epsilon;
    const float fine_step = eps + eps;
    const float base_step = options.progressive ? eps * 8.0f : fine_step;
    const float base_bound = options.progressive ? eps * 4.0f : eps;
    const std::uint32_t width = job.width;

    auto fine = predict::quantize_source(job.samples, fine_step, eps);
    if (!fine) return unexpected(std::move(fine).error());
    std::vector<QuantizedSample> base_q;
    if (options.progressive) {
        auto coarse = predict::quantize_source(job.samples, base_step, base_bound);
        if (!coarse) return unexpected(std::move(coarse).error());
        base_q = std::move(coarse).value();
    } else {
        base_q = *fine;
    }

    // Each layer is written in whichever token form codes smallest, and the
    // base predictor is the one whose smallest layer is smaller.
    BaseLayer base;
    bool base_single_codes = false;
    if (options.predictor_ablation) {
        auto zero = candidate_layer(base_q, width, PREDICTOR_ZERO, {});
        if (!zero) return unexpected(std::move(zero).error());
        base = std::move(zero).value();
        auto layer = encode::encode_smallest_token_layer(base.tokens.tokens);
        if (!layer) return unexpected(std::move(layer).error());
        base.layer = std::move(layer->layer);
        base_single_codes = layer->single_codes;
    } else {
        const PlaneCoefficients plane = encode::fit_plane(base_q, width, job.height);
        auto lorenzo = candidate_layer(base_q, width, PREDICTOR_LORENZO, {});
        if (!lorenzo) return unexpected(std::move(lorenzo).error());
        auto planar = candidate_layer(base_q, width, PREDICTOR_PLANE, plane);
        if (!planar) return unexpected(std::move(planar).error());
        auto lorenzo_layer = encode::encode_smallest_token_layer(lorenzo->tokens.tokens);
        if (!lorenzo_layer) return unexpected(std::move(lorenzo_layer).error());
        auto plane_layer = encode::encode_smallest_token_layer(planar->tokens.tokens);
        if (!plane_layer) return unexpected(std::move(plane_layer).error());
        if (plane_layer->layer.size() < lorenzo_layer->layer.size()) {
            base = std::move(planar).value();
            base.layer = std::move(plane_layer->layer);
            base_single_codes = plane_layer->single_codes;
        } else {
            base = std::move(lorenzo).value();
            base.plane = {};
            base.layer = std::move(lorenzo_layer->layer);
            base_single_codes = lorenzo_layer->single_codes;
        }
    }

    auto base_tokens = predict::denormalize_residual_tokens(base.tokens.tokens, base.tokens.scale);
    if (!base_tokens) return unexpected(std::move(base_tokens).error());
    auto base_rec = predict::decode_residual_tokens(*base_tokens, width, base.predictor, base.plane, std::nullopt);
    if (!base_rec) return unexpected(std::move(base_rec).error());

    const bool low_barrier = base.predictor != PREDICTOR_LORENZO || lorenzo_prefix_sum_holds(*base_tokens, *base_rec, width);

    auto base_err = encode::checked_max_error(job.samples, reconstruct(*base_rec, base_step), base_bound);
    if (!base_err) return unexpected(std::move(base_err).error());

    std::vector<std::uint8_t> enhancement_layer;
    bool enhancement_direct = false;
    std::int32_t enhancement_scale = 1;
    std::vector<QuantizedSample> final_rec;
    if (options.progressive) {
        const std::span<const QuantizedSample> reference(*base_rec);
        auto tokens = predict::encode_residual_tokens(*fine, width, PREDICTOR_PREVIOUS_LOD, {}, reference);
        if (!tokens) return unexpected(std::move(tokens).error());
        auto normalized = predict::normalize_residual_tokens(*tokens);
        if (!normalized) return unexpected(std::move(normalized).error());
        enhancement_scale = normalized->scale;
        auto layer = encode::encode_smallest_token_layer(normalized->tokens);
        if (!layer) return unexpected(std::move(layer).error());
        enhancement_layer = std::move(layer->layer);
        enhancement_direct = layer->single_codes && fits_direct_form(normalized->tokens);
        auto scaled = predict::denormalize_residual_tokens(normalized->tokens, normalized->scale);
        if (!scaled) return unexpected(std::move(scaled).error());
        auto rec = predict::decode_residual_tokens(*scaled, width, PREDICTOR_PREVIOUS_LOD, {}, reference);
        if (!rec) return unexpected(std::move(rec).error());
        final_rec = std::move(rec).value();
    } else {
        final_rec = *base_rec;
    }

    // A layer of single codes whose tokens all fit one byte is the direct
    // form already, byte for byte: the page declares it when both layers are
    // and the base may be rebuilt as a prefix sum.
    const bool base_direct = base_single_codes && fits_direct_form(base.tokens.tokens);
    const bool direct = low_barrier && base_direct && (!options.progressive || enhancement_direct);

    auto final_err = encode::checked_max_error(job.samples, reconstruct(final_rec, fine_step), eps);
    if (!final_err) return unexpected(std::move(final_err).error());

    const std::uint8_t flags = static_cast<std::uint8_t>((options.progressive ? FLAG_PROGRESSIVE : 0u) |
                                                         (low_barrier ? PAGE_FLAG_LOW_BARRIER : 0u) |
                                                         (direct ? PAGE_FLAG_DIRECT_TOKENS : 0u));
    if (base.layer.size() > kU32Max) return unexpected(QvxzError::invalid_argument("base rANS layer too large"));
    if (enhancement_layer.size() > kU32Max)
        return unexpected(QvxzError::invalid_argument("enhancement rANS layer too large"));
    if (kPageHeaderLength + base.layer.size() > kU32Max)
        return unexpected(QvxzError::invalid_argument("base page prefix too large"));

    EncodedPageJob out;
    out.payload.assign(kPageHeaderLength + base.layer.size() + enhancement_layer.size(), 0);
    std::uint8_t* p = out.payload.data();
    std::memcpy(p, "QVPG", 4);
    le::put_u16(p + 4, 1);
    le::put_u16(p + 6, flags);
    p[8] = base.predictor;
    p[9] = options.progressive ? PREDICTOR_PREVIOUS_LOD : base.predictor;
    const PlaneCoefficients stored_plane = base.predictor == PREDICTOR_PLANE ? base.plane : PlaneCoefficients{};
    le::put_u32(p + 12, static_cast<std::uint32_t>(stored_plane.a));
    le::put_u32(p + 16, static_cast<std::uint32_t>(stored_plane.b));
    le::put_u32(p + 20, static_cast<std::uint32_t>(stored_plane.c));
    le::put_u32(p + 24, static_cast<std::uint32_t>(base.layer.size()));
    le::put_u32(p + 28, static_cast<std::uint32_t>(enhancement_layer.size()));
    le::put_u32(p + 32, static_cast<std::uint32_t>(job.samples.size()));
    le::put_f32(p + 36, fine_step);
    le::put_f32(p + 40, base_step);
    le::put_u32(p + 44, static_cast<std::uint32_t>(base.tokens.scale));
    le::put_u32(p + 48, static_cast<std::uint32_t>(enhancement_scale));
    std::memcpy(p + kPageHeaderLength, base.layer.data(), base.layer.size());
    if (!enhancement_layer.empty())
        std::memcpy(p + kPageHeaderLength + base.layer.size(), enhancement_layer.data(), enhancement_layer.size());
    out.base_end = static_cast<std::uint32_t>(kPageHeaderLength + base.layer.size());
    out.max_abs_err = *final_err;
    out.base_max_abs_err = *base_err;
    out.predictor = base.predictor;
    out.flags = flags;
    out.tile_x = job.tile_x;
    out.tile_y = job.tile_y;
    out.width = job.width;
    out.height = job.height;
    out.nodata_count = job.nodata_count;
    return out;
}

}  // namespace qv::formats::height_codec
