#include "geo/projection/mercator.hpp"

#include <cmath>
#include <numbers>

#include "geo/projection/angle_units.hpp"
#include "geo/projection/longitude_range.hpp"
#include "geo/projection/isometric_latitude.hpp"

namespace qv::geo::projection {

ProjResult<ProjectedXY> MercatorA::forward(double lon_deg, double lat_deg) const {
    if (!std::isfinite(lon_deg) || std::abs(lat_deg) >= 90.0) {
        return qv::unexpected(ProjError::input_out_of_range("mercator", lon_deg, lat_deg));
    }
    const double e = ellipsoid.eccentricity();
    const double phi = lat_deg * kRadiansPerDegree;
    const double es = e * std::sin(phi);
    const double ak0 = ellipsoid.a * k0;
    const double x = false_easting + ak0 * reduced_longitude(lon_deg - lon0_deg) * kRadiansPerDegree;
    // asinh(tan φ) is ln tan(π/4 + φ/2) without its rounding at the
    // equator, which is exactly y = 0.
    const double y = false_northing + ak0 * (std::asinh(std::tan(phi)) - e * std::atanh(es));
    return ProjectedXY{x, y};
}

ProjResult<LonLat> MercatorA::inverse(double x, double y) const {
    const double ak0 = ellipsoid.a * k0;
    const double t = std::exp(-(y - false_northing) / ak0);
    const auto phi = latitude_from_isometric_t(t, ellipsoid.eccentricity());
    if (!phi) return qv::unexpected(phi.error());
    return LonLat{reduced_longitude(lon0_deg + (x - false_easting) / ak0 * kDegreesPerRadian), *phi * kDegreesPerRadian};
}

}  // namespace qv::geo::projection
