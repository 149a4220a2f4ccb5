#include "geo/projection/albers_equal_area.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geo/projection/angle_units.hpp"
#include "geo/projection/longitude_range.hpp"

namespace qv::geo::projection {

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

    double q(double phi) const { return q_of_sin(std::sin(phi)); }

    // −log((1 − es)/(1 + es)) / (2e) tends to s as e does: a sphere's q is
    // 2·sin φ, not 0/0.
    double q_of_sin(double s) const {
        if (e == 0.0) return 2.0 * s;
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
    const double theta = cone.n * longitude_from_meridian(lon_deg, lon_f_deg) * kRadiansPerDegree;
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
    // Newton on s = sin φ rather than on φ: dq/ds = 2(1 − e²)/(1 − e²s²)²
    // never vanishes, where dq/dφ does at the poles. A q at or past the
    // pole's value, within the rounding of ρ, is the pole itself.
    const double q_pole = cone.q(std::numbers::pi / 2.0);
    double s_phi;
    if (std::abs(q) >= q_pole * (1.0 - 8.0 * std::numeric_limits<double>::epsilon())) {
        s_phi = q > 0.0 ? 1.0 : -1.0;
    } else {
        s_phi = std::clamp(q / 2.0, -1.0, 1.0);
        bool settled = false;
        for (int i = 0; i < kMaxAuthalicSteps && !settled; ++i) {
            const double w = 1.0 - cone.e2 * s_phi * s_phi;
            const double delta = (q - cone.q_of_sin(s_phi)) * w * w / (2.0 * (1.0 - cone.e2));
            s_phi = std::clamp(s_phi + delta, -1.0, 1.0);
            settled = std::abs(delta) < kAuthalicTolerance;
        }
        if (!settled) return qv::unexpected(ProjError::convergence("albers latitude iteration did not converge"));
    }
    const double phi = std::asin(s_phi);
    return LonLat{reduced_longitude(lon_f_deg + theta / cone.n * kDegreesPerRadian), phi * kDegreesPerRadian};
}

}  // namespace qv::geo::projection
