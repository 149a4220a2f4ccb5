/*
 * Checks a bounding box and transforms it to EPSG:3857. check_web_mercator_box makes the tests
 * that need no source CRS, while web_mercator_bounds adds those that depend on it and then hands
 * the box to transform_bounds_densified.
 */
#include "geo/crs/web_mercator_bounds.hpp"

#include <cmath>
#include <string>

#include "foundation/util/number_text.hpp"
#include "geo/crs/bounds_transform.hpp"
#include "geo/crs/crs_codes.hpp"
#include "geo/gis/affine.hpp"

namespace qv::geo::crs {

namespace {

using gis::GisError;

GisError bounds_order_error() {
    return GisError::invalid_bounds("bounds order must be (left, bottom, right, top)");
}

}  // namespace

gis::GisResult<gis::Bounds> check_web_mercator_box(const gis::Bounds& b) {
    if (!std::isfinite(b.left) || !std::isfinite(b.bottom) || !std::isfinite(b.right) || !std::isfinite(b.top)) {
        return gis::fail(GisError::invalid_bounds("bounds values must be finite"));
    }
    // The values are known to be finite here, so this refuses reversed boxes and those of zero
    // height.
    if (!(b.bottom < b.top)) return gis::fail(bounds_order_error());
    return b;
}

gis::GisResult<gis::Bounds> web_mercator_bounds(const gis::Bounds& bounds, const CrsSpec& source) {
    // False for a source without an EPSG code as well, which then skips the longitude and latitude
    // checks below.
    const bool wgs84 = epsg_code(source) == 4326u;
    auto checked = gis::affine::validate_bounds_tuple(bounds, wgs84);
    if (!checked) return gis::fail(std::move(checked).error());
    if (wgs84) {
        if (bounds.left > bounds.right) {
            return gis::fail(GisError::invalid_bounds(
                "antimeridian_bounds_unsupported: split antimeridian bounds before transforming"));
        }
        // Strict comparisons let the limits themselves through: a top of 85.05112878 passes, 86
        // does not.
        if (bounds.bottom < -kWebMercatorMaxLatitude || bounds.top > kWebMercatorMaxLatitude) {
            return gis::fail(GisError::invalid_bounds("invalid_latitude_range: Web Mercator supports latitudes within +/-" +
                                                      foundation::util::plain_number(kWebMercatorMaxLatitude)));
        }
    }
    auto target = CrsSpec::from_string("EPSG:3857");
    if (!target) return gis::fail(std::move(target).error());
    return transform_bounds_densified(bounds, source, *target, 1);
}

}  // namespace qv::geo::crs
