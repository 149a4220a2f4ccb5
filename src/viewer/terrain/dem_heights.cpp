#include "viewer/terrain/dem_heights.hpp"

#include <cmath>
#include <limits>

namespace qv::viewer::terrain {

namespace {

// A nodata value is compared as the f32 the samples became; a NaN nodata
// needs no comparison, NaN is invalid anyway.
bool is_nodata(float h, const std::optional<float>& nodata) { return nodata && h == *nodata; }

bool counts(float h, const std::optional<float>& nodata) {
    return std::isfinite(h) && h > kLowestHeight && h < kHighestHeight && !is_nodata(h, nodata);
}

bool replaced(float h, const std::optional<float>& nodata) {
    return !std::isfinite(h) || h > kHighestHeight || h < kLowestHeight || is_nodata(h, nodata);
}

}  // namespace

Result<HeightRange> clean_heights(std::span<float> heights, std::optional<double> nodata) {
    // A nodata value beyond the f32 range cannot be narrowed (the
    // conversion is undefined) and matches no height that counts: samples
    // that far out became infinities, which are replaced anyway.
    std::optional<float> nodata_f32;
    if (nodata && std::abs(*nodata) <= std::numeric_limits<float>::max()) nodata_f32 = static_cast<float>(*nodata);
    HeightRange range{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    bool any = false;
    for (const float h : heights) {
        if (!counts(h, nodata_f32)) continue;
        any = true;
        range.min_h = std::fmin(range.min_h, h);
        range.max_h = std::fmax(range.max_h, h);
    }
    if (!any) return unexpected(Error::invalid_data("DEM has no valid height samples"));
    for (float& h : heights)
        if (replaced(h, nodata_f32)) h = range.min_h;
    return range;
}

}  // namespace qv::viewer::terrain
