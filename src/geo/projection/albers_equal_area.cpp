#include "geo/projection/albers_equal_area.hpp"

#include <algorithm>
#include <cmath>

#include "geo/projection/angle_units.hpp"

namespace qv::geo {

namespace {

constexpr int kMaxAuthalicSteps = 30;
constexpr double kAuthalicTolerance = 1e-12;

// The constants of the cone and the authalic function q(φ).
struct AlbersCone {
    double a;
    double e;
    double e2;
    double n;
    double c;
    double rho_f;

    explicit AlbersCone(const AlbersEqualArea& p) : a(p.ellipsoid.a), e(p.ellipsoid.eccentricity()) {
        e2 = e * e;
        const double phi1 = p.lat1_deg * kRadiansPerDegree;
        const double phi2 = p.lat2_deg * kRadiansPerDegree;
        const double m1 = m(phi1);
        const double m2 = m(phi2);
        const double q1 = q(phi1);
        n = (m1 * m1 - m2 * m2) / (q(phi2) - q1);
        c = m1 * m1 + n * q1;
        rho_f = rho(p.lat_f_deg * kRadiansPerDegree);
    }

    double m(double phi) const {
        const double s = std::sin(phi);
        return std::cos(phi) / std::sqrt(1.0 - e2 * s * s);
    }

    double q(double phi) const {
        const double s = std::sin(phi);
        const double es = e * s;
        return (1.0 - e2) * (s / (1.0 - e2 * s * s) - 1.0 / (2.0 * e) * std::log((1.0 - es) / (1.0 + es)));
    }

    double rho(double phi) const { return a * std::sqrt(c - n * q(phi)) / n; }
};

}  // namespace

ProjResult<ProjectedXY> AlbersEqualArea::forward(double lon_deg, double lat_deg) const {
    if (!std::isfinite(lon_deg) || std::abs(lat_deg) > 90.0) {
        return qv::unexpected(ProjError::input_out_of_range("albers", lon_deg, lat_deg));
    }
    const AlbersCone cone(*this);
    const double rho = cone.rho(lat_deg * kRadiansPerDegree);
    const double theta = cone.n * (lon_deg - lon_f_deg) * kRadiansPerDegree;
    return ProjectedXY{easting_f + rho * std::sin(theta), northing_f + cone.rho_f - rho * std::cos(theta)};
}

ProjResult<LonLat> AlbersEqualArea::inverse(double x, double y) const {
    const AlbersCone cone(*this);
    const double dx = x - easting_f;
    const double dy = cone.rho_f - (y - northing_f);
    const double rho = std::sqrt(dx * dx + dy * dy);
    const double s = cone.n >= 0.0 ? 1.0 : -1.0;
    const double theta = std::atan2(s * dx, s * dy);
    const double rn_a = rho * cone.n / cone.a;
    const double q = (cone.c - rn_a * rn_a) / cone.n;
    double phi = std::asin(std::clamp(q / 2.0, -1.0, 1.0));
    bool settled = false;
    for (int i = 0; i < kMaxAuthalicSteps && !settled; ++i) {
        const double sin_phi = std::sin(phi);
        const double w = 1.0 - cone.e2 * sin_phi * sin_phi;
        const double delta = (q - cone.q(phi)) * w * w / (2.0 * (1.0 - cone.e2) * std::cos(phi));
        phi += delta;
        settled = std::abs(delta) < kAuthalicTolerance;
    }
    if (!settled) return qv::unexpected(ProjError::convergence("albers latitude iteration did not converge"));
    return LonLat{lon_f_deg + theta / cone.n * kDegreesPerRadian, phi * kDegreesPerRadian};
}

}  // namespace qv::geo
