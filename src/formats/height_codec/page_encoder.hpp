// The encoder's per-page work: quantise a page against the error bound, pick
// its base predictor by the exact size of the coded layers, add the
// enhancement layer of a progressive page, choose between the token and the
// direct layer form, and prove the bound by measuring the reconstruction the
// decoder will produce from what is stored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/height_codec/predict.hpp"
#include "formats/height_codec/qvxz_error.hpp"

namespace qv::formats::height_codec {

struct EncodeOptions {
    std::string height_datum;
    float epsilon = 0.0f;
    std::uint16_t tile_size = 64;
    bool progressive = true;
    // Every base layer uses the zero predictor and nothing else is tried: a
    // measure of what the predictors are worth.
    bool predictor_ablation = false;
};

struct PageJob {
    std::vector<float> samples;  // row-major, NaN is nodata
    std::uint32_t tile_x = 0;
    std::uint32_t tile_y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t nodata_count = 0;
};

struct EncodedPageJob {
    std::vector<std::uint8_t> payload;  // page header, base layer, enhancement layer
    std::uint32_t base_end = 0;
    float max_abs_err = 0.0f;
    float base_max_abs_err = 0.0f;
    std::uint8_t predictor = 0;
    std::uint8_t flags = 0;
    std::uint32_t tile_x = 0;
    std::uint32_t tile_y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t nodata_count = 0;
};

QvxzResult<EncodedPageJob> encode_page(const PageJob& job, const EncodeOptions& options);

namespace encode {

// The largest |source − reconstruction|, refusing a sample beyond `bound` or a
// nodata sample that did not come back as NaN.
QvxzResult<float> checked_max_error(std::span<const float> source, std::span<const float> reconstruction, float bound);
// The canonical token layer: greedy runs from four equal tokens on.
QvxzResult<std::vector<std::uint8_t>> encode_token_layer(std::span<const std::uint32_t> tokens);
// The smallest token layer of the tokens over a few run thresholds (single
// codes only, runs from 8 and from 4 equal tokens on), measured by coding
// each in full; a threshold that writes the same bytes as another is not
// coded twice. On equal sizes the layer with fewer
// runs wins; `single_codes` tells that the winner has none.
struct TokenLayer {
    std::vector<std::uint8_t> layer;
    bool single_codes = false;
};
QvxzResult<TokenLayer> encode_smallest_token_layer(std::span<const std::uint32_t> tokens);
QvxzResult<std::vector<std::uint8_t>> encode_packed_layer(std::span<const std::uint8_t> bytes);
// The least-squares plane q ≈ a·x + b·y + c over the lattice samples of a
// page, in exact integer arithmetic.
PlaneCoefficients fit_plane(std::span<const QuantizedSample> samples, std::uint32_t width, std::uint32_t height);

}  // namespace encode

}  // namespace qv::formats::height_codec
