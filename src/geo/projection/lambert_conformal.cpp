/*
 * Projects points onto a cone and back. Both directions build the same Cone from the parameters,
 * so they agree on n, a·F and the origin's radius. A point becomes a radius from the apex and an
 * angle of n times its longitude difference; the inverse recovers both from x and y, then leaves
 * the latitude to the isometric iteration and passes on its error.
 */
#include "geo/projection/lambert_conformal.hpp"

#include <cmath>

#include "geo/projection/angle_units.hpp"
#include "geo/projection/longitude_range.hpp"
#include "geo/projection/isometric_latitude.hpp"

namespace qv::geo::projection {

namespace {

// The constants of the cone: n, F and the radius at the false origin.
struct Cone {
    double e;
    double n;
    double af;     // a·F
    double rho_f;  // ρ(φf)

    explicit Cone(const LambertConformal2Sp& p) : e(p.ellipsoid.eccentricity()) {
        const double e2 = e * e;
        // The radius of the parallel at phi, in units of a.
        const auto m = [e2](double phi) {
            const double s = std::sin(phi);
            return std::cos(phi) / std::sqrt(1.0 - e2 * s * s);
        };
        const double phi1 = p.lat1_deg * kRadiansPerDegree;
        const double phi2 = p.lat2_deg * kRadiansPerDegree;
        const double m1 = m(phi1);
        const double t1 = isometric_t(phi1, e);
        // On a sphere, parallels 30 and 60 give ln(0.866/0.5) / ln(0.577/0.268) ≈ 0.716, while -30
        // and -60 give -0.716.
        n = (std::log(m1) - std::log(m(phi2))) / (std::log(t1) - std::log(isometric_t(phi2, e)));
        af = p.ellipsoid.a * m1 / (n * std::pow(t1, n));
        // rho() reads e, af and n, so this must come last.
        rho_f = rho(p.lat_f_deg * kRadiansPerDegree);
    }

    double rho(double phi) const { return af * std::pow(isometric_t(phi, e), n); }
};

}  // namespace

ProjResult<ProjectedXY> LambertConformal2Sp::forward(double lon_deg, double lat_deg) const {
    if (!std::isfinite(lon_deg) || std::abs(lat_deg) >= 90.0) {
        return qv::unexpected(ProjError::input_out_of_range("lambert conformal", lon_deg, lat_deg));
    }
    const Cone cone(*this);
    const double rho = cone.rho(lat_deg * kRadiansPerDegree);
    const double theta = cone.n * longitude_from_meridian(lon_deg, lon_f_deg) * kRadiansPerDegree;
    return ProjectedXY{easting_f + rho * std::sin(theta), northing_f + cone.rho_f - rho * std::cos(theta)};
}

ProjResult<LonLat> LambertConformal2Sp::inverse(double x, double y) const {
    const Cone cone(*this);
    // A negative n makes af, and with it the forward radius, negative. Giving rho the same sign
    // keeps rho / af positive for the power below, and applying s to both atan2 arguments turns
    // theta by the matching half turn.
    const double s = cone.n >= 0.0 ? 1.0 : -1.0;
    const double dx = x - easting_f;
    const double dy = cone.rho_f - (y - northing_f);
    const double rho = s * std::sqrt(dx * dx + dy * dy);
    if (rho == 0.0) return qv::unexpected(ProjError::domain("lambert conformal inverse undefined at the cone apex"));
    const double t = std::pow(rho / cone.af, 1.0 / cone.n);
    const double theta = std::atan2(s * dx, s * dy);
    const auto phi = latitude_from_isometric_t(t, cone.e);
    if (!phi) return qv::unexpected(phi.error());
    return LonLat{reduced_longitude(lon_f_deg + theta / cone.n * kDegreesPerRadian), *phi * kDegreesPerRadian};
}

}  // namespace qv::geo::projection
