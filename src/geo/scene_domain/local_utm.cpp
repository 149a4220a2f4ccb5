/*
 * Turns geographic bounds into a UTM zone, hemisphere and EPSG code. feature_bounds_for_utm
 * supplies the bounds of a list of features, and estimate_local_utm takes the midpoint of such a
 * box and passes its longitude to utm_zone. The caller chains the two; neither calls the other.
 */
#include "geo/scene_domain/local_utm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geo/vector_read/feature_bounds.hpp"

namespace qv::geo::scene_domain {

namespace {

// floor((lon + 180) / 6) + 1 as a saturating conversion (NaN gives 0 before
// the + 1), limited to the zones that exist: 180 itself is zone 60.
std::uint32_t utm_zone(double center_lon) {
    const double band = std::floor((center_lon + 180.0) / 6.0);
    std::int64_t index = 0;
    if (std::isnan(band)) {
        index = 0;
    } else if (band >= 9.2e18) {
        // One below the maximum, since the return adds 1 and signed overflow would be undefined.
        index = std::numeric_limits<std::int64_t>::max() - 1;
    } else if (band <= -9.2e18) {
        index = std::numeric_limits<std::int64_t>::min();
    } else {
        index = static_cast<std::int64_t>(band);
    }
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(index + 1, 1, 60));
}

}  // namespace

gis::GisResult<LocalUtm> estimate_local_utm(const gis::Bounds& b) {
    if (b.top > 84.0 || b.bottom < -80.0)
        return gis::fail(gis::GisError::invalid_bounds("invalid_bounds: UTM is not valid for polar bounds"));
    LocalUtm utm;
    if (b.left > b.right) {
        utm.antimeridian = true;
        // Adding 360 before halving measures right eastward past 180: 179 to -177 gives 181, which
        // the next line wraps to -179, in zone 1.
        utm.center_lon = (b.left + b.right + 360.0) / 2.0;
        if (utm.center_lon > 180.0) utm.center_lon -= 360.0;
    } else {
        // Written as negated comparisons so that a NaN edge is refused along with equal ones.
        if (!(b.left < b.right) || !(b.bottom < b.top))
            return gis::fail(gis::GisError::invalid_bounds("invalid_bounds: bounds must be ordered as (left, bottom, right, top)"));
        utm.center_lon = (b.left + b.right) / 2.0;
    }
    utm.center_lat = (b.bottom + b.top) / 2.0;
    utm.zone = utm_zone(utm.center_lon);
    utm.north = utm.center_lat >= 0.0;
    utm.epsg = (utm.north ? 32600u : 32700u) + utm.zone;
    return utm;
}

gis::GisResult<gis::Bounds> feature_bounds_for_utm(const std::vector<nlohmann::json>& features) {
    const std::optional<gis::Bounds> bounds = vector_read::bounds_for_features(features);
    if (!bounds) return gis::fail(gis::GisError::invalid_bounds("invalid_bounds: geometry has no bounds"));
    return *bounds;
}

}  // namespace qv::geo::scene_domain
