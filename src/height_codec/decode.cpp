/*
 * Decodes a compressed height container into one row-major grid of floats. decode_dem() parses the
 * prefix, validates the pages, decodes them one by one and copies each into its tile's place.
 * Within a page, a layer goes from entropy-coded bytes to tokens, to scaled residuals, to
 * quantized samples; an optional second layer is predicted from the first. Samples become heights
 * only at the end, with the step that belongs to the layer used. Any failure abandons the whole
 * grid.
 */
#include "height_codec/decode.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "core/degradation.hpp"
#include "height_codec/predict.hpp"
#include "height_codec/rans.hpp"
#include "height_codec/token_stream.hpp"

namespace qv::height_codec::decode {

namespace {

// Shared by both layers: the base layer passes a plane and no reference, the enhancement layer a
// default plane and the base samples as reference. `which` only names the layer in the error
// message.
QvxzResult<std::vector<QuantizedSample>> decode_layer_samples(std::span<const std::uint8_t> layer, std::uint32_t n,
                                                              std::int32_t scale, std::uint32_t width,
                                                              std::uint8_t predictor, PlaneCoefficients plane,
                                                              std::optional<std::span<const QuantizedSample>> reference,
                                                              const char* which) {
    auto tokens = decode_token_layer(layer, n);
    if (!tokens) return unexpected(std::move(tokens).error());
    // Scaling must come before prediction, which rebuilds samples from the scaled residuals.
    auto scaled = predict::denormalize_residual_tokens(*tokens, scale);
    if (!scaled) return unexpected(std::move(scaled).error());
    auto samples = predict::decode_residual_tokens(*scaled, width, predictor, plane, reference);
    if (!samples) return unexpected(std::move(samples).error());
    // decode_page() indexes the samples up to n without further checks, so a wrong count has to
    // stop here.
    if (samples->size() != n)
        return unexpected(QvxzError::invalid_argument(std::string(which) + " predictor decoded " +
                                                      std::to_string(samples->size()) + " samples, expected " +
                                                      std::to_string(n)));
    return samples;
}

}  // namespace

QvxzResult<std::vector<std::uint32_t>> decode_token_layer(std::span<const std::uint8_t> layer,
                                                          std::uint32_t expected_samples) {
    auto bytes = rans::decode_layer_bytes(layer);
    if (!bytes) return unexpected(std::move(bytes).error());
    return predict::unpack_residual_tokens(*bytes, expected_samples);
}

QvxzResult<std::vector<float>> decode_page(const PageView& page, bool base_only) {
    const std::uint32_t n = page.token_count;
    const std::uint32_t width = page.entry.width;
    const PlaneCoefficients plane{page.plane_a, page.plane_b, page.plane_c};
    auto samples = decode_layer_samples(page.base_layer, n, page.base_residual_scale, width, page.entry.predictor, plane,
                                        std::nullopt, "base");
    if (!samples) return unexpected(std::move(samples).error());
    // A progressive page is refined unless the container holds base layers only; a page without
    // the flag keeps its base samples.
    const bool refined = (page.entry.flags & FLAG_PROGRESSIVE) && !base_only;
    if (refined) {
        // The span points into the base samples, which stay in place until the refined ones
        // replace them below.
        auto fine = decode_layer_samples(page.enhancement_layer, n, page.enhancement_residual_scale, width,
                                         page.enhancement_predictor, PlaneCoefficients{},
                                         std::span<const QuantizedSample>(*samples), "enhancement");
        if (!fine) return unexpected(std::move(fine).error());
        samples = std::move(fine);
    }
    // Chosen by the container's mode, not by whether this page was refined: an unflagged page in a
    // full container also uses fine_step.
    const float step = base_only ? page.base_step : page.fine_step;
    std::vector<float> heights(n);
    for (std::uint32_t i = 0; i < n; ++i) heights[i] = dequantize((*samples)[i], step);
    return heights;
}

QvxzResult<DecodedDem> decode_dem(std::span<const std::uint8_t> bytes, std::optional<float> expected_epsilon) {
    auto prefix = format::parse_prefix(bytes);
    if (!prefix) return unexpected(std::move(prefix).error());
    const ContainerHeader& h = prefix->header;
    if (expected_epsilon) {
        // Compares bit patterns, not values, so the match is exact: 0.0 and -0.0 differ, while
        // identical NaN patterns agree.
        const std::uint32_t requested = std::bit_cast<std::uint32_t>(*expected_epsilon);
        const std::uint32_t stored = std::bit_cast<std::uint32_t>(h.epsilon);
        if (requested != stored) return unexpected(QvxzError::epsilon_mismatch(requested, stored));
    }
    auto pages = format::validate_pages(bytes, h, prefix->entries);
    if (!pages) return unexpected(std::move(pages).error());

    DecodedDem dem;
    // Widening to size_t before multiplying avoids a 32-bit wrap, as 65536 by 65536 would give 0.
    // Cells that no page covers keep the nodata pattern.
    dem.values.assign(std::size_t{h.width} * h.height, std::bit_cast<float>(kDecodedNodataBits));
    const bool base_only = h.base_only();
    for (std::size_t i = 0; i < pages->size(); ++i) {
        const PageView& page = (*pages)[i];
        auto heights = decode_page(page, base_only);
        // Wraps the page's own error with its index, so the caller can tell which page failed.
        if (!heights) return unexpected(QvxzError::corrupt_page(i, heights.error()));
        std::uint32_t nodata = 0;
        // v != v holds only for NaN, so this counts the nodata heights; compiler options that
        // assume no NaNs would break it.
        for (const float v : *heights) nodata += v != v;
        if (nodata != page.entry.nodata_count)
            return unexpected(QvxzError::corrupt_page(i, "payload nodata count " + std::to_string(nodata) +
                                                             " disagrees with page index " +
                                                             std::to_string(page.entry.nodata_count)));
        // With a tile size of 256, tile (1, 2) starts at column 256 and row 512. Offsets use the
        // full tile size, while the row copy uses the page's own width, which may be smaller.
        const std::size_t x0 = std::size_t{page.entry.tile_x} * h.tile_size;
        const std::size_t y0 = std::size_t{page.entry.tile_y} * h.tile_size;
        for (std::uint32_t r = 0; r < page.entry.height; ++r)
            std::memcpy(dem.values.data() + (y0 + r) * h.width + x0, heights->data() + std::size_t{r} * page.entry.width,
                        sizeof(float) * page.entry.width);
    }
    // Recorded once per container and only after every page has decoded, so a failed decode leaves
    // no entry.
    if (base_only)
        record_degradation("base_quality", "qvxz_unrefined_pages",
                           "terrain heights were decoded from the progressive base layer at a declared 4*epsilon bound");
    dem.height_datum = h.height_datum;
    dem.width = h.width;
    dem.height = h.height;
    dem.epsilon = h.epsilon;
    dem.base_only = base_only;
    dem.page_count = h.page_count;
    return dem;
}

}  // namespace qv::height_codec::decode
