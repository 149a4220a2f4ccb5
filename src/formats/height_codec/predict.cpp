#include "formats/height_codec/predict.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "formats/height_codec/integer_limits.hpp"

namespace qv::formats::height_codec::predict {

namespace {

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

QvxzError refuse_tokens(std::string message) { return QvxzError::invalid_argument(std::move(message)); }

bool valid_at(std::span<const QuantizedSample> state, std::size_t i) {
    return state[i].kind == SampleKind::Lattice;
}

// The prediction without building an error: false where predict() fails,
// which the callers then ask for the error itself.
inline bool predict_value(std::uint8_t predictor, const QuantizedSample* state, std::uint32_t width, std::size_t index,
                          PlaneCoefficients plane, const std::optional<std::span<const QuantizedSample>>& reference,
                          std::int32_t& out) {
    switch (predictor) {
        case PREDICTOR_LORENZO: {
            const std::size_t x = index % width;
            const std::size_t y = index / width;
            const bool has_l = x > 0 && state[index - 1].kind == SampleKind::Lattice;
            const bool has_u = y > 0 && state[index - width].kind == SampleKind::Lattice;
            if (has_l) {
                if (has_u && state[index - width - 1].kind == SampleKind::Lattice) {
                    const std::int64_t p =
                        std::int64_t{state[index - 1].q()} + state[index - width].q() - state[index - width - 1].q();
                    out = fits_i32(p) ? static_cast<std::int32_t>(p) : 0;
                } else {
                    out = state[index - 1].q();
                }
            } else {
                out = has_u ? state[index - width].q() : 0;
            }
            return true;
        }
        case PREDICTOR_PLANE: {
            const std::int64_t p = std::int64_t{plane.a} * static_cast<std::int64_t>(index % width) +
                                   std::int64_t{plane.b} * static_cast<std::int64_t>(index / width) + plane.c;
            if (!fits_i32(p)) return false;
            out = static_cast<std::int32_t>(p);
            return true;
        }
        case PREDICTOR_PREVIOUS_LOD:
            out = 0;
            if (reference && index < reference->size() && (*reference)[index].kind == SampleKind::Lattice) {
                const std::int32_t v = (*reference)[index].q();
                if (v < -(1 << 29) || v > (1 << 29) - 1) return false;
                out = 4 * v;
            }
            return true;
        case PREDICTOR_ZERO: out = 0; return true;
        default: return false;
    }
}

}  // namespace

QvxzResult<std::int32_t> predict(std::uint8_t predictor, std::span<const QuantizedSample> state, std::uint32_t width,
                                 std::size_t index, PlaneCoefficients plane,
                                 std::optional<std::span<const QuantizedSample>> reference) {
    switch (predictor) {
        case PREDICTOR_LORENZO: {
            if (width == 0) return 0;
            const std::size_t x = index % width;
            const std::size_t y = index / width;
            const bool has_l = x > 0 && valid_at(state, index - 1);
            const bool has_u = y > 0 && valid_at(state, index - width);
            const bool has_ul = x > 0 && y > 0 && valid_at(state, index - width - 1);
            if (has_l) {
                const std::int64_t l = state[index - 1].q();
                if (has_u && has_ul) {
                    const std::int64_t p = l + state[index - width].q() - state[index - width - 1].q();
                    return fits_i32(p) ? static_cast<std::int32_t>(p) : 0;
                }
                return static_cast<std::int32_t>(l);
            }
            return has_u ? state[index - width].q() : 0;
        }
        case PREDICTOR_PLANE: {
            const std::int64_t x = width == 0 ? 0 : static_cast<std::int64_t>(index % width);
            const std::int64_t y = width == 0 ? 0 : static_cast<std::int64_t>(index / width);
            // Each product fits in 64 bits: i32 coefficients times positions below 2^32.
            const __int128 p = static_cast<__int128>(plane.a) * x + static_cast<__int128>(plane.b) * y + plane.c;
            if (p < kI32Min || p > kI32Max)
                return unexpected(refuse_tokens("least-squares plane overflows at sample " + std::to_string(index)));
            return static_cast<std::int32_t>(p);
        }
        case PREDICTOR_PREVIOUS_LOD: {
            if (reference && index < reference->size() && (*reference)[index].kind == SampleKind::Lattice) {
                const std::int32_t v = (*reference)[index].q();
                if (v < -(1 << 29) || v > (1 << 29) - 1)
                    return unexpected(refuse_tokens("previous-LOD predictor overflows at sample " + std::to_string(index)));
                return 4 * v;
            }
            return 0;
        }
        case PREDICTOR_ZERO: return 0;
        default: return unexpected(refuse_tokens("unknown predictor id " + std::to_string(predictor)));
    }
}

QvxzResult<std::vector<std::uint32_t>> encode_residual_tokens(std::span<const QuantizedSample> samples,
                                                              std::uint32_t width, std::uint8_t predictor,
                                                              PlaneCoefficients plane,
                                                              std::optional<std::span<const QuantizedSample>> reference) {
    if (width == 0 || samples.size() % width != 0) return unexpected(refuse_tokens("invalid predictor grid dimensions"));
    if (predictor == PREDICTOR_PREVIOUS_LOD && (!reference || reference->size() != samples.size()))
        return unexpected(refuse_tokens("previous-LOD predictor requires a same-sized reconstructed base"));
    std::vector<std::uint32_t> tokens;
    tokens.reserve(samples.size());
    // The prediction state: raw and nodata samples stay invalid, as in the
    // decoder, which never learns a lattice value for them.
    std::vector<QuantizedSample> state(samples.size(), QuantizedSample{SampleKind::Nodata, 0});
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const QuantizedSample& s = samples[i];
        if (s.kind == SampleKind::Raw) {
            tokens.push_back(TOKEN_RAW);
            tokens.push_back(s.value);
            continue;
        }
        if (s.kind == SampleKind::Nodata) {
            tokens.push_back(TOKEN_NODATA);
            continue;
        }
        std::int32_t prediction = 0;
        if (!predict_value(predictor, state.data(), width, i, plane, reference, prediction))
            return unexpected(predict(predictor, state, width, i, plane, reference).error());
        const std::int64_t d = std::int64_t{s.q()} - prediction;
        if (!fits_i32(d)) return unexpected(refuse_tokens("predictor residual overflow at sample " + std::to_string(i)));
        const std::uint32_t t = zigzag(static_cast<std::int32_t>(d));
        if (t >= 0xFFFFFFFDu)
            return unexpected(refuse_tokens("predictor residual at sample " + std::to_string(i) + " collides with an escape token"));
        tokens.push_back(t);
        state[i] = s;
    }
    return tokens;
}

QvxzResult<std::vector<QuantizedSample>> decode_residual_tokens(std::span<const std::uint32_t> tokens,
                                                                std::uint32_t width, std::uint8_t predictor,
                                                                PlaneCoefficients plane,
                                                                std::optional<std::span<const QuantizedSample>> reference) {
    if (width == 0) return unexpected(refuse_tokens("invalid predictor grid dimensions"));
    std::vector<QuantizedSample> samples;
    samples.reserve(tokens.size());
    for (std::size_t w = 0; w < tokens.size(); ++w) {
        const std::size_t i = samples.size();
        const std::uint32_t t = tokens[w];
        if (t == TOKEN_NODATA) {
            samples.push_back({SampleKind::Nodata, kDecodedNodataBits});
            continue;
        }
        if (t == TOKEN_RAW) {
            if (w + 1 >= tokens.size())
                return unexpected(refuse_tokens("escape token at sample " + std::to_string(i) + " is missing its binary32 payload"));
            const std::uint32_t bits = tokens[++w];
            if (!finite_f32_bits(bits))
                return unexpected(refuse_tokens("raw escape at sample " + std::to_string(i) + " carries non-finite bits"));
            samples.push_back({SampleKind::Raw, bits});
            continue;
        }
        std::int32_t prediction = 0;
        if (!predict_value(predictor, samples.data(), width, i, plane, reference, prediction))
            return unexpected(predict(predictor, samples, width, i, plane, reference).error());
        const std::int64_t q = std::int64_t{prediction} + unzigzag(t);
        if (!fits_i32(q))
            return unexpected(refuse_tokens("reconstructed lattice value overflow at sample " + std::to_string(i)));
        samples.push_back(QuantizedSample::lattice(static_cast<std::int32_t>(q)));
    }
    if (samples.size() % width != 0) return unexpected(refuse_tokens("decoded predictor grid is not row-aligned"));
    if (predictor == PREDICTOR_PREVIOUS_LOD && (!reference || reference->size() != samples.size()))
        return unexpected(refuse_tokens("previous-LOD predictor requires a same-sized reconstructed base"));
    return samples;
}

QvxzResult<NormalizedTokens> normalize_residual_tokens(std::span<const std::uint32_t> tokens) {
    std::uint32_t g = 0;
    for (std::size_t w = 0; w < tokens.size(); ++w) {
        const std::uint32_t t = tokens[w];
        if (t == TOKEN_NODATA) continue;
        if (t == TOKEN_RAW) {
            if (w + 1 >= tokens.size()) return unexpected(refuse_tokens("RAW token is missing its binary32 payload"));
            ++w;
            continue;
        }
        // Once the divisor is 1 it stays 1; the scan goes on only to check
        // the raw payloads.
        if (g == 1) continue;
        const std::int64_t d = unzigzag(t);
        if (d != 0) g = std::gcd(g, static_cast<std::uint32_t>(d < 0 ? -d : d));
    }
    NormalizedTokens out;
    if (g <= 1) {
        out.tokens.assign(tokens.begin(), tokens.end());
        return out;
    }
    out.scale = static_cast<std::int32_t>(std::max<std::uint32_t>(std::min<std::uint32_t>(g, kI32Max), 1));
    out.tokens.reserve(tokens.size());
    for (std::size_t w = 0; w < tokens.size(); ++w) {
        const std::uint32_t t = tokens[w];
        if (t == TOKEN_NODATA || t == TOKEN_RAW) {
            out.tokens.push_back(t);
            if (t == TOKEN_RAW) out.tokens.push_back(tokens[++w]);
            continue;
        }
        const std::int64_t d = unzigzag(t);
        out.tokens.push_back(zigzag(static_cast<std::int32_t>(d / out.scale)));
    }
    return out;
}

QvxzResult<std::vector<std::uint32_t>> denormalize_residual_tokens(std::span<const std::uint32_t> tokens,
                                                                   std::int32_t scale) {
    if (scale <= 0) return unexpected(refuse_tokens("invalid residual scale " + std::to_string(scale)));
    std::vector<std::uint32_t> out;
    out.reserve(tokens.size());
    for (std::size_t w = 0; w < tokens.size(); ++w) {
        const std::uint32_t t = tokens[w];
        if (t == TOKEN_NODATA || t == TOKEN_RAW) {
            out.push_back(t);
            if (t == TOKEN_RAW) {
                if (w + 1 >= tokens.size()) return unexpected(refuse_tokens("RAW token is missing its binary32 payload"));
                out.push_back(tokens[++w]);
            }
            continue;
        }
        const std::int64_t d = std::int64_t{unzigzag(t)} * scale;
        if (!fits_i32(d)) return unexpected(refuse_tokens("scaled predictor residual overflows i32"));
        out.push_back(zigzag(static_cast<std::int32_t>(d)));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> pack_direct_residual_tokens(std::span<const std::uint32_t> tokens) {
    std::vector<std::uint8_t> out;
    out.reserve(tokens.size());
    for (const std::uint32_t t : tokens) {
        if (t > kMaxDirectToken) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(t + 3));
    }
    return out;
}

}  // namespace qv::formats::height_codec::predict
