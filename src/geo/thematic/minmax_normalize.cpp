/*
 * Rescales the valid cells of a Stats onto 0 to 1, taking the extremes and the valid flags from it
 * as they stand. When the Stats was built with a clip range, its values and extremes are already
 * the clipped ones, so the range from clip_range takes effect there and not here.
 */
#include "geo/thematic/minmax_normalize.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace qv::geo::thematic {

gis::GisResult<void> check_normalize_method(std::string_view method) {
    if (method == "minmax") return {};
    return gis::fail(gis::GisError::invalid_argument("unsupported_option: normalize_raster supports only method='minmax'"));
}

gis::GisResult<ClipRange> clip_range(double low, double high) {
    if (std::isfinite(low) && std::isfinite(high) && low < high) return ClipRange{low, high};
    return gis::fail(gis::GisError::invalid_argument("invalid_argument: clip must be finite and ordered as (min, max)"));
}

gis::GisResult<gis::RasterArray> minmax_array(const Stats& stats, std::size_t bands, std::size_t height, std::size_t width) {
    // Values near both ends of the float64 range have a span beyond it:
    // halving every term first keeps the quotient (exact scaling by 2).
    const bool halve = !std::isfinite(stats.max - stats.min);
    const double scale = halve ? 0.5 : 1.0;
    const double low = stats.min * scale;
    const double span = stats.max * scale - low;
    std::vector<float> out(stats.values.size(), std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!stats.valid[i]) continue;
        // Equal extremes would make this 0 / 0, a NaN that reads as an invalid cell. With min 10
        // and max 30, the value 15 gives 5 / 20 = 0.25.
        out[i] = span == 0 ? 0.0f : static_cast<float>((stats.values[i] * scale - low) / span);
    }
    return gis::RasterArray::create(gis::RasterData(std::move(out)), bands, height, width);
}

}  // namespace qv::geo::thematic
