// The north-up transform of a grid asked for by resolution: only the signs
// of the requested resolutions are used; the pixel size is the extent
// divided by the pixel count, so the grid covers the bounds exactly.
#pragma once

#include <cstdint>

#include "geo/gis/affine_transform.hpp"

namespace qv::geo::warp {

// px = (right − left)/width, negated for a negative x resolution; py =
// (top − bottom)/height, negated unless the y resolution is ≥ 0 (NaN
// negates). The origin is right for px < 0 or NaN (else left) and top for
// py < 0 or NaN (else bottom). AffineTransform::create's errors.
gis::GisResult<gis::AffineTransform> transform_from_bounds_resolution(const gis::Bounds& bounds, std::uint32_t width,
                                                                      std::uint32_t height, double x_resolution,
                                                                      double y_resolution);

}  // namespace qv::geo::warp
