/*
 * Maps longitude and latitude to plane coordinates and back on a sphere, with x and y handled by
 * independent static functions. The two checked entry points test their input first, then combine
 * the per-axis results.
 */
#include "geo/projection/web_mercator.hpp"

#include <cmath>
#include <numbers>

#include "geo/projection/angle_units.hpp"
#include "geo/projection/longitude_range.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::geo::projection {

ProjResult<ProjectedXY> WebMercator::forward(double lon_deg, double lat_deg) const {
    // Written as a negated comparison so that a NaN latitude, which fails every ordering test, is
    // refused too.
    if (!(std::abs(lat_deg) <= kMaxLatitudeDeg)) {
        return qv::unexpected(ProjError::domain("invalid_latitude_range: Web Mercator supports latitudes within +/-" +
                                                foundation::util::plain_number(kMaxLatitudeDeg)));
    }
    return ProjectedXY{forward_x(lon_deg), forward_y(lat_deg)};
}

double WebMercator::forward_x(double lon_deg) noexcept { return kRadius * (reduced_longitude(lon_deg) * kRadiansPerDegree); }

double WebMercator::forward_y(double lat_deg) noexcept {
    // asinh(tan φ) is ln tan(π/4 + φ/2) without its rounding at the
    // equator, which is exactly y = 0.
    return kRadius * std::asinh(std::tan(lat_deg * kRadiansPerDegree));
}

ProjResult<LonLat> WebMercator::inverse(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return qv::unexpected(ProjError::domain("web mercator inverse input must be finite"));
    }
    return LonLat{inverse_lon(x), inverse_lat(y)};
}

double WebMercator::inverse_lon(double x) noexcept { return reduced_longitude(x / kRadius * kDegreesPerRadian); }

double WebMercator::inverse_lat(double y) noexcept {
    // Undoes asinh(tan φ): sinh(y / R) is tan φ, and atan brings it back within ±90°, so y = 0
    // gives exactly latitude 0.
    return std::atan(std::sinh(y / kRadius)) * kDegreesPerRadian;
}

}  // namespace qv::geo::projection
