// Prediction of lattice values from already known samples and the residual
// tokens that carry the differences: small unsigned words (zigzag residuals)
// with two escapes, for nodata and for a raw float that follows in the next
// word.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/height_codec/qvxz_error.hpp"
#include "formats/height_codec/quantize.hpp"

namespace qv::formats::height_codec {

inline constexpr std::uint32_t TOKEN_NODATA = 0xFFFFFFFFu;
inline constexpr std::uint32_t TOKEN_RAW = 0xFFFFFFFEu;
inline constexpr std::uint32_t kMaxOrdinaryToken = 0xFFFFFFFCu;

inline constexpr std::uint8_t PREDICTOR_LORENZO = 0;
inline constexpr std::uint8_t PREDICTOR_PLANE = 1;
inline constexpr std::uint8_t PREDICTOR_PREVIOUS_LOD = 2;
inline constexpr std::uint8_t PREDICTOR_ZERO = 3;

// The largest token the one-byte direct form can carry (as token + 3).
inline constexpr std::uint32_t kMaxDirectToken = 124;

inline std::uint32_t zigzag(std::int32_t d) {
    return (static_cast<std::uint32_t>(d) << 1) ^ static_cast<std::uint32_t>(d >> 31);
}
inline std::int32_t unzigzag(std::uint32_t t) {
    return static_cast<std::int32_t>((t >> 1) ^ (0u - (t & 1u)));
}

struct PlaneCoefficients {
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t c = 0;
    bool operator==(const PlaneCoefficients&) const = default;
};

struct NormalizedTokens {
    std::int32_t scale = 1;
    std::vector<std::uint32_t> tokens;
};

namespace predict {

// The prediction of sample `index` from the samples before it: `state` holds
// the decoded samples so far (only those before `index` are read).
QvxzResult<std::int32_t> predict(std::uint8_t predictor, std::span<const QuantizedSample> state, std::uint32_t width,
                                 std::size_t index, PlaneCoefficients plane,
                                 std::optional<std::span<const QuantizedSample>> reference);

QvxzResult<std::vector<std::uint32_t>> encode_residual_tokens(std::span<const QuantizedSample> samples,
                                                              std::uint32_t width, std::uint8_t predictor,
                                                              PlaneCoefficients plane,
                                                              std::optional<std::span<const QuantizedSample>> reference);
QvxzResult<std::vector<QuantizedSample>> decode_residual_tokens(std::span<const std::uint32_t> tokens,
                                                                std::uint32_t width, std::uint8_t predictor,
                                                                PlaneCoefficients plane,
                                                                std::optional<std::span<const QuantizedSample>> reference);

QvxzResult<NormalizedTokens> normalize_residual_tokens(std::span<const std::uint32_t> tokens);
QvxzResult<std::vector<std::uint32_t>> denormalize_residual_tokens(std::span<const std::uint32_t> tokens,
                                                                   std::int32_t scale);
// One byte per token (token + 3) when every token is at most 124.
std::optional<std::vector<std::uint8_t>> pack_direct_residual_tokens(std::span<const std::uint32_t> tokens);

}  // namespace predict

}  // namespace qv::formats::height_codec
