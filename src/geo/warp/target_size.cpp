/*
 * Turns a resample target into pixel counts: a shape passes through unchecked, zeros included,
 * while a resolution is validated first and then divided into the bounds. resolution_grid_size can
 * be called directly, and then only the limits in count_for protect the result.
 */
#include "geo/warp/target_size.hpp"

#include <cmath>
#include <limits>

namespace qv::geo::warp {

namespace {

std::uint32_t count_for(double extent, double resolution) {
    constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
    // An extent of 10 at resolution 3 gives 3.33, so 4 pixels.
    const double count = std::ceil(extent / resolution);
    // Written as a negation so that NaN lands here too, along with zero and negative extents.
    // Together with the upper limit this keeps the cast below within range, infinity included.
    if (!(count >= 1.0)) return 1;
    if (count >= kMax) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(count);
}

bool positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

}  // namespace

gis::GisResult<gis::ResampleResolution> checked_resolution(const gis::ResampleResolution& resolution) {
    if (!positive_finite(resolution.first) || !positive_finite(resolution.second)) {
        return gis::fail(gis::GisError::invalid_argument("resolution target must contain positive finite magnitudes"));
    }
    return resolution;
}

GridSize resolution_grid_size(const gis::Bounds& bounds, double x_resolution, double y_resolution) {
    return {count_for(bounds.right - bounds.left, x_resolution), count_for(bounds.top - bounds.bottom, y_resolution)};
}

gis::GisResult<GridSize> target_grid_size(const gis::Bounds& bounds, const gis::ResampleTarget& target) {
    if (const auto* shape = std::get_if<gis::ResampleShape>(&target)) return GridSize{shape->width, shape->height};
    auto resolution = checked_resolution(std::get<gis::ResampleResolution>(target));
    if (!resolution) return gis::fail(std::move(resolution).error());
    return resolution_grid_size(bounds, resolution->first, resolution->second);
}

}  // namespace qv::geo::warp
