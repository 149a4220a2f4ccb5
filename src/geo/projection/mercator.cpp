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
    const double x = false_easting + ak0 * longitude_from_meridian(lon_deg, lon0_deg) * kRadiansPerDegree;
    // asinh(tan φ) is ln tan(π/4 + φ/2) without its rounding at the
    // equator, which is exactly y = 0.
    const double y = false_northing + ak0 * (std::asinh(std::tan(phi)) - e * std::atanh(es));
    return ProjectedXY{x, y};
}

ProjResult<LonLat> MercatorA::inverse(double x, double y) const {
    const double ak0 = ellipsoid.a * k0;
    // The isometric latitude ψ, whose sinh is the conformal τ': latitude
    // through atan of τ keeps its relative accuracy at the equator, where
    // π/2 − 2·atan(exp(−ψ)) would cancel every digit.
    const double psi = (y - false_northing) / ak0;
    if (std::isnan(psi)) {
        return qv::unexpected(ProjError::convergence("latitude iteration from isometric parameter did not converge"));
    }
    // Past |ψ| = 40 the latitude is within 1e-15° of the pole, which is
    // the nearest double to it in degrees; τ² would overflow on the way.
    constexpr double kPolarPsi = 40.0;
    const double lat_deg = std::abs(psi) > kPolarPsi
                               ? std::copysign(90.0, psi)
                               : std::atan(tau_from_conformal_tau(std::sinh(psi), ellipsoid.eccentricity())) *
                                     kDegreesPerRadian;
    return LonLat{reduced_longitude(lon0_deg + (x - false_easting) / ak0 * kDegreesPerRadian), lat_deg};
}

}  // namespace qv::geo::projection
