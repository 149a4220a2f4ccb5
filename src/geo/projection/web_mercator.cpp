#include "geo/projection/web_mercator.hpp"

#include <cmath>
#include <numbers>

#include "geo/projection/angle_units.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::geo {

ProjResult<ProjectedXY> WebMercator::forward(double lon_deg, double lat_deg) const {
    if (!(std::abs(lat_deg) <= kMaxLatitudeDeg)) {
        return qv::unexpected(ProjError::domain("invalid_latitude_range: Web Mercator supports latitudes within +/-" +
                                                util::plain_number(kMaxLatitudeDeg)));
    }
    const double phi = lat_deg * kRadiansPerDegree;
    return ProjectedXY{kRadius * (lon_deg * kRadiansPerDegree),
                       kRadius * std::log(std::tan(std::numbers::pi / 4.0 + phi / 2.0))};
}

ProjResult<LonLat> WebMercator::inverse(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return qv::unexpected(ProjError::domain("web mercator inverse input must be finite"));
    }
    const double lat = 2.0 * std::atan(std::exp(y / kRadius)) - std::numbers::pi / 2.0;
    return LonLat{x / kRadius * kDegreesPerRadian, lat * kDegreesPerRadian};
}

}  // namespace qv::geo
