#include "geo/projection/mercator.hpp"

#include <cmath>
#include <numbers>

#include "geo/projection/angle_units.hpp"
#include "geo/projection/isometric_latitude.hpp"

namespace qv::geo {

ProjResult<ProjectedXY> MercatorA::forward(double lon_deg, double lat_deg) const {
    if (!std::isfinite(lon_deg) || std::abs(lat_deg) >= 90.0) {
        return qv::unexpected(ProjError::input_out_of_range("mercator", lon_deg, lat_deg));
    }
    const double e = ellipsoid.eccentricity();
    const double phi = lat_deg * kRadiansPerDegree;
    const double es = e * std::sin(phi);
    const double ak0 = ellipsoid.a * k0;
    const double x = false_easting + ak0 * (lon_deg - lon0_deg) * kRadiansPerDegree;
    const double y = false_northing + ak0 * (std::log(std::tan(std::numbers::pi / 4.0 + phi / 2.0)) +
                                             e / 2.0 * std::log((1.0 - es) / (1.0 + es)));
    return ProjectedXY{x, y};
}

ProjResult<LonLat> MercatorA::inverse(double x, double y) const {
    const double ak0 = ellipsoid.a * k0;
    const double t = std::exp(-(y - false_northing) / ak0);
    const auto phi = latitude_from_isometric_t(t, ellipsoid.eccentricity());
    if (!phi) return qv::unexpected(phi.error());
    return LonLat{lon0_deg + (x - false_easting) / ak0 * kDegreesPerRadian, *phi * kDegreesPerRadian};
}

}  // namespace qv::geo
