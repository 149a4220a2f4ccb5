/*
 * Makes a 0/1 mask by burning 1 over a fill of 0 and turning each burned value into a flag.
 * Polarity, grid, source and CRS are checked in that order before the burn, so the first to fail
 * decides the error.
 */
#include "geo/rasterize/geometry_mask.hpp"

#include <cmath>
#include <limits>

#include "geo/rasterize/burn_loop.hpp"
#include "geo/rasterize/target_grid.hpp"
#include "geo/rasterize/vector_source.hpp"

namespace qv::geo::rasterize {

namespace {

// A cell is covered when the engine gave it the burn value; its fill is 0.
bool burned_cell(double value) noexcept {
    return std::fabs(value - 1.0) <= std::numeric_limits<double>::epsilon();
}

}  // namespace

gis::GisResult<GeometryMaskResult> geometry_mask(const nlohmann::json& source, const gis::RasterInfo& target, bool invert,
                                                 bool all_touched, std::string_view polarity_text) {
    auto polarity = geometry_mask_polarity(polarity_text);
    if (!polarity) return gis::fail(std::move(polarity).error());
    auto grid = target_grid(target);
    if (!grid) return gis::fail(std::move(grid).error());
    auto vectors = resolve_vector_source(source);
    if (!vectors) return gis::fail(std::move(vectors).error());
    QV_TRY(require_same_crs(vectors->crs, grid->crs));

    RasterizeOptions options;
    options.value = 1.0;
    options.fill = 0.0;
    // With replacement a cell under two overlapping features still holds 1; a sum would give 2,
    // which burned_cell takes as not covered.
    options.merge_alg = MergeAlg::Replace;
    options.all_touched = all_touched;
    options.dtype = gis::DType::UInt8;
    auto burned = rasterize_source(vectors->features, *grid, options);
    if (!burned) return gis::fail(std::move(burned).error());

    // Two negations cancel: the flags are flipped once when exactly one of
    // them is asked for.
    const bool outside = *polarity == MaskPolarity::TrueOutside;
    // TrueOutside alone flips, so a covered cell becomes 0; TrueOutside with invert does not, so
    // it stays 1.
    const bool flip = outside != invert;
    GeometryMaskResult result;
    result.mask.resize(burned->values.size());
    for (std::size_t i = 0; i < burned->values.size(); ++i) {
        const bool covered = burned_cell(burned->values[i]);
        result.mask[i] = static_cast<std::uint8_t>(covered != flip);
        // Flags are 0 or 1, so their sum is the count of true cells.
        result.true_count += result.mask[i];
    }
    result.false_count = result.mask.size() - result.true_count;
    // The polarity reported is the one in effect after invert: TrueInside with invert comes back
    // as TrueOutside.
    result.polarity = flip ? MaskPolarity::TrueOutside : MaskPolarity::TrueInside;

    // No nodata is declared, as 0 is a real answer in a mask.
    auto info = output_info(grid->info, gis::DType::UInt8, gis::NodataPerBand{std::nullopt});
    if (!info) return gis::fail(std::move(info).error());
    result.info = std::move(*info);
    result.warnings.emplace_back("mask_polarity_explicit", "mask polarity is explicit", "mask_polarity");
    return result;
}

}  // namespace qv::geo::rasterize
