#include "geo/projection/polar_stereographic.hpp"

#include <cmath>
#include <string>

#include "geo/projection/angle_units.hpp"
#include "geo/projection/longitude_range.hpp"
#include "geo/projection/isometric_latitude.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::geo::projection {

namespace {

// √((1 + e)^(1+e)·(1 − e)^(1−e)), the ratio between 2·a·k0·t and ρ.
double pole_factor(double e) { return std::sqrt(std::pow(1.0 + e, 1.0 + e) * std::pow(1.0 - e, 1.0 - e)); }

}  // namespace

ProjResult<ProjectedXY> PolarStereographicA::forward(double lon_deg, double lat_deg) const {
    if (std::abs(lat0_deg) != 90.0) {
        return qv::unexpected(ProjError::domain("polar stereographic variant A requires a polar natural origin"));
    }
    if (!std::isfinite(lon_deg) || std::abs(lat_deg) > 90.0) {
        return qv::unexpected(ProjError::input_out_of_range("polar stereographic", lon_deg, lat_deg));
    }
    const bool north = lat0_deg > 0.0;
    // The pole opposite the origin is the centre of the projection from the
    // sphere's far side: its image is at infinity (a tangent of 90° in
    // doubles would make it a huge finite coordinate instead).
    if (lat_deg == (north ? -90.0 : 90.0)) {
        return qv::unexpected(ProjError::domain(std::string("polar stereographic of the ") +
                                                (north ? "north" : "south") + " pole cannot project the " +
                                                (north ? "south" : "north") + " pole (lat=" +
                                                foundation::util::plain_number(lat_deg) + "), whose image is at infinity"));
    }
    const double e = ellipsoid.eccentricity();
    const double phi = lat_deg * kRadiansPerDegree;
    const double t = isometric_t(north ? phi : -phi, e);
    const double rho = 2.0 * ellipsoid.a * k0 * t / pole_factor(e);
    const double theta = longitude_from_meridian(lon_deg, lon0_deg) * kRadiansPerDegree;
    const double x = false_easting + rho * std::sin(theta);
    const double y = north ? false_northing - rho * std::cos(theta) : false_northing + rho * std::cos(theta);
    return ProjectedXY{x, y};
}

ProjResult<LonLat> PolarStereographicA::inverse(double x, double y) const {
    const bool north = lat0_deg > 0.0;
    const double e = ellipsoid.eccentricity();
    const double dx = x - false_easting;
    const double dy = y - false_northing;
    const double rho = std::sqrt(dx * dx + dy * dy);
    double lat_deg = north ? 90.0 : -90.0;
    if (rho != 0.0) {
        const double t = rho * pole_factor(e) / (2.0 * ellipsoid.a * k0);
        const auto phi = latitude_from_isometric_t(t, e);
        if (!phi) return qv::unexpected(phi.error());
        lat_deg = (north ? *phi : -*phi) * kDegreesPerRadian;
    }
    // Northward from the north pole is the direction of lon0 + 180°.
    const double theta = north ? std::atan2(dx, -dy) : std::atan2(dx, dy);
    return LonLat{reduced_longitude(lon0_deg + theta * kDegreesPerRadian), lat_deg};
}

}  // namespace qv::geo::projection
