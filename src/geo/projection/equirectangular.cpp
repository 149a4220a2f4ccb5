#include "geo/projection/equirectangular.hpp"

#include <cmath>

#include "geo/projection/angle_units.hpp"
#include "geo/projection/longitude_range.hpp"

namespace qv::geo::projection {

namespace {

constexpr int kMaxLatitudeSteps = 8;
constexpr double kLatitudeTolerance = 1e-15;
// A parallel of true scale this short, relative to the semi-major axis, is
// a pole: cos(90°) in doubles is 6.1e-17, not 0, so an absolute bound would
// let a pole through on any body measured in metres.
constexpr double kPoleRadiusRatio = 2.220446049250313e-16;

// The meridian distance from the equator as a series in e² to e⁸, divided
// by the semi-major axis.
class MeridianArc {
public:
    explicit MeridianArc(double e2) {
        const double e4 = e2 * e2;
        const double e6 = e4 * e2;
        const double e8 = e4 * e4;
        c0_ = 1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0 - 175.0 * e8 / 16384.0;
        c2_ = 3.0 * e2 / 8.0 + 3.0 * e4 / 32.0 + 45.0 * e6 / 1024.0 + 105.0 * e8 / 4096.0;
        c4_ = 15.0 * e4 / 256.0 + 45.0 * e6 / 1024.0 + 525.0 * e8 / 16384.0;
        c6_ = 35.0 * e6 / 3072.0 + 175.0 * e8 / 12288.0;
        c8_ = 315.0 * e8 / 131072.0;
    }

    double operator()(double phi) const {
        return c0_ * phi - c2_ * std::sin(2.0 * phi) + c4_ * std::sin(4.0 * phi) - c6_ * std::sin(6.0 * phi) +
               c8_ * std::sin(8.0 * phi);
    }

private:
    double c0_, c2_, c4_, c6_, c8_;
};

// The radius of the parallel of true scale, or the Domain error when it is
// a pole.
ProjResult<double> true_scale_radius(const Equirectangular& p) {
    const double e2 = p.ellipsoid.eccentricity_squared();
    const double phi_ts = p.lat_ts_deg * kRadiansPerDegree;
    const double s = std::sin(phi_ts);
    const double nu_ts = p.ellipsoid.a * std::cos(phi_ts) / std::sqrt(1.0 - e2 * s * s);
    if (std::abs(nu_ts) <= kPoleRadiusRatio * std::abs(p.ellipsoid.a)) {
        return qv::unexpected(ProjError::domain("equirectangular latitude of true scale must not be a pole"));
    }
    return nu_ts;
}

}  // namespace

ProjResult<ProjectedXY> Equirectangular::forward(double lon_deg, double lat_deg) const {
    if (!std::isfinite(lon_deg) || !(std::abs(lat_deg) <= 90.0)) {
        return qv::unexpected(ProjError::input_out_of_range("equirectangular", lon_deg, lat_deg));
    }
    const auto nu_ts = true_scale_radius(*this);
    if (!nu_ts) return qv::unexpected(nu_ts.error());
    const MeridianArc arc(ellipsoid.eccentricity_squared());
    // ±180° keep their side, as in every cylindrical projection of the
    // engine (and PROJ's): +180 maps to the eastern edge.
    const double dlon = longitude_from_meridian(lon_deg, lon0_deg);
    const double x = false_easting + *nu_ts * (dlon * kRadiansPerDegree);
    const double y = false_northing +
                     ellipsoid.a * (arc(lat_deg * kRadiansPerDegree) - arc(lat0_deg * kRadiansPerDegree));
    return ProjectedXY{x, y};
}

ProjResult<LonLat> Equirectangular::inverse(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return qv::unexpected(ProjError::domain("equirectangular inverse input must be finite"));
    }
    const auto nu_ts = true_scale_radius(*this);
    if (!nu_ts) return qv::unexpected(nu_ts.error());
    const double a = ellipsoid.a;
    const double e2 = ellipsoid.eccentricity_squared();
    const MeridianArc arc(e2);
    const double m = a * arc(lat0_deg * kRadiansPerDegree) + (y - false_northing);
    double phi = m / a;
    bool settled = false;
    for (int i = 0; i < kMaxLatitudeSteps && !settled; ++i) {
        const double delta = (a * arc(phi) - m) / ellipsoid.principal_radii(phi).meridian;
        phi -= delta;
        settled = std::abs(delta) < kLatitudeTolerance;
    }
    if (!settled) return qv::unexpected(ProjError::convergence("equirectangular inverse latitude did not converge"));
    const double lon = reduced_longitude(lon0_deg + (x - false_easting) / *nu_ts * kDegreesPerRadian);
    return LonLat{lon, phi * kDegreesPerRadian};
}

}  // namespace qv::geo::projection
