// The pixel counts of a grid asked for by resolution: the extent divided by
// the requested pixel size, rounded up, so the grid never covers less than
// asked. The resulting pixel size is extent / count, not the request.
#pragma once

#include <cstdint>
#include <optional>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/resample_target.hpp"

namespace qv::geo::warp {

struct GridSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const GridSize&) const = default;
};

// Both magnitudes finite and above zero (subnormals pass), else
// InvalidArgument "resolution target must contain positive finite
// magnitudes": a zero would ask for a grid of 4294967295² pixels.
gis::GisResult<gis::ResampleResolution> checked_resolution(const gis::ResampleResolution& resolution);

// ceil((right − left) / xres) by ceil((top − bottom) / yres), each at least
// 1 (NaN gives 1) and at most 4294967295.
GridSize resolution_grid_size(const gis::Bounds& bounds, double x_resolution, double y_resolution);

// A shape as it is (height, width), or a resolution checked and counted
// over the bounds.
gis::GisResult<GridSize> target_grid_size(const gis::Bounds& bounds, const gis::ResampleTarget& target);

}  // namespace qv::geo::warp
