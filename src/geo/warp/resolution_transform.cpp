/*
 * Derives signed pixel sizes from an extent and its pixel counts, then picks the corner from which
 * those signs lead across the bounds.
 */
#include "geo/warp/resolution_transform.hpp"

#include <cmath>

namespace qv::geo::warp {

gis::GisResult<gis::AffineTransform> transform_from_bounds_resolution(const gis::Bounds& bounds, std::uint32_t width,
                                                                      std::uint32_t height, double x_resolution,
                                                                      double y_resolution) {
    double px = (bounds.right - bounds.left) / width;
    if (x_resolution < 0) px = -px;
    double py = (bounds.top - bounds.bottom) / height;
    if (!(y_resolution >= 0)) py = -py;
    // With bottom 0, top 100, height 50 and a y resolution of −3, py is −2 and the origin 100, so
    // row 50 ends at 0.
    const double origin_x = (px < 0 || std::isnan(px)) ? bounds.right : bounds.left;
    const double origin_y = (py < 0 || std::isnan(py)) ? bounds.top : bounds.bottom;
    return gis::AffineTransform::create(px, 0.0, origin_x, 0.0, py, origin_y);
}

}  // namespace qv::geo::warp
