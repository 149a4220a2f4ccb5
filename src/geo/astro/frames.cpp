/*
 * Carries directions from the J2000 axes to the horizon through rotations that must run in order:
 * precession to the mean equator of date, nutation to the true one, then sidereal time and the
 * observer's latitude and longitude. Nothing is stored between calls; the steps are tied together
 * by the date and by θ, which has to be the same angle for the observer's position and for the
 * horizon. Angles are radians inside, while the observer and the horizontal result use degrees.
 * Only the Earth's velocity can fail, since it alone asks the planetary theory.
 */
#include "geo/astro/frames.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/astro/vsop_theory.hpp"

namespace qv::geo::astro::frames {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kJ2000 = 2451545.0;

// An angle reduced to [0, 2π). fmod keeps the sign, and a tiny negative
// remainder plus 2π can round up to 2π itself.
double reduce_radians(double angle) {
    double r = std::fmod(angle, kTwoPi);
    if (r < 0.0) r += kTwoPi;
    return r >= kTwoPi ? 0.0 : r;
}

// Horner's rule over c0 + c1·t + … (arcseconds), in radians.
template <std::size_t N>
double arcseconds_polynomial(const double (&c)[N], double t) {
    double value = 0.0;
    for (std::size_t i = N; i-- > 0;) value = value * t + c[i];
    return value * kArcsecond;
}

}  // namespace

// JD 2488070.0 is 36525 days after J2000.0 and gives exactly 1; earlier dates give negative
// values.
double centuries_tt(double jd_tt) { return (jd_tt - kJ2000) / 36525.0; }

double mean_obliquity(double jd_tt) {
    static constexpr double c[] = {84381.406, -46.836769, -0.0001831, 0.00200340, -0.000000576, -0.0000000434};
    return arcseconds_polynomial(c, centuries_tt(jd_tt));
}

Nutation nutation(double jd_tt) {
    const double t = centuries_tt(jd_tt);
    const double omega = (125.04452 - 1934.136261 * t) * kDegree;  // Moon's ascending node
    const double l_sun = (280.4665 + 36000.7698 * t) * kDegree;
    const double l_moon = (218.3165 + 481267.8813 * t) * kDegree;
    // Amplitudes are in arcseconds and become radians only on return. At t = 0 the node is at
    // 125.04°, so the first term gives about −14.1″ and all four together about −14.0″.
    const double delta_psi = -17.20 * std::sin(omega) - 1.32 * std::sin(2.0 * l_sun) -
                             0.23 * std::sin(2.0 * l_moon) + 0.21 * std::sin(2.0 * omega);
    const double delta_eps = 9.20 * std::cos(omega) + 0.57 * std::cos(2.0 * l_sun) +
                             0.10 * std::cos(2.0 * l_moon) - 0.09 * std::cos(2.0 * omega);
    return {delta_psi * kArcsecond, delta_eps * kArcsecond, mean_obliquity(jd_tt)};
}

foundation::math::DMat3 precession_matrix(double jd_tt) {
    static constexpr double gamma_c[] = {-0.052928, 10.556378, 0.4932044, -0.00031238, -0.000002788, 0.0000000260};
    static constexpr double phi_c[] = {84381.412819, -46.811016, 0.0511268, 0.00053289, -0.00000044, -0.0000000176};
    static constexpr double psi_c[] = {-0.041775, 5038.481484, 1.5584175, -0.00018522, -0.000026452, -0.0000000148};
    const double t = centuries_tt(jd_tt);
    const double gamma_bar = arcseconds_polynomial(gamma_c, t);
    const double phi_bar = arcseconds_polynomial(phi_c, t);
    const double psi_bar = arcseconds_polynomial(psi_c, t);
    // The rightmost rotation acts first. At t = 0 the constant terms do not cancel (φ̄ is
    // 84381.412819″, ε_A 84381.406″); that remainder is the frame bias, so the matrix is not the
    // identity at J2000.
    return rotation_x(-mean_obliquity(jd_tt)) * rotation_z(-psi_bar) * rotation_x(phi_bar) * rotation_z(gamma_bar);
}

foundation::math::DVec3 precess_j2000_to_date(const foundation::math::DVec3& v, double jd_tt) { return foundation::math::normalize(precession_matrix(jd_tt) * v); }

foundation::math::DVec3 nutate_mean_to_true(const foundation::math::DVec3& v, double jd_tt) {
    const Nutation n = nutation(jd_tt);
    // Read from the right: tilt from the mean equator to the ecliptic, shift the longitude by Δψ,
    // then tilt back by the true obliquity ε_A + Δε.
    const foundation::math::DMat3 m = rotation_x(-(n.mean_obliquity + n.delta_eps)) * rotation_z(-n.delta_psi) *
                   rotation_x(n.mean_obliquity);
    return foundation::math::normalize(m * v);
}

double earth_rotation_angle(double jd_ut1) {
    // Whole days are whole turns, so only the day's fraction enters at full rate and the large
    // Julian day costs less precision. At JD 2451545.0 the fraction is 0 and the angle is
    // 0.779057273264 turns, about 280.46°.
    double f = std::fmod(jd_ut1, 1.0);
    if (f < 0.0) f += 1.0;
    return reduce_radians(kTwoPi * (f + 0.779057273264 + 0.00273781191135448 * (jd_ut1 - kJ2000)));
}

double gmst(double jd_ut1, double jd_tt) {
    static constexpr double c[] = {0.014506, 4612.156534, 1.3915817, -0.00000044, -0.000029956, -0.0000000368};
    // UT1 drives the Earth's spin and TT the slow precession part, so the two arguments must not
    // be swapped.
    return reduce_radians(earth_rotation_angle(jd_ut1) + arcseconds_polynomial(c, centuries_tt(jd_tt)));
}

double gast(double jd_ut1, double jd_tt) {
    const Nutation n = nutation(jd_tt);
    // Reduced again because the correction can cross zero: a GMST just above 0 with a negative Δψ
    // wraps to just below 2π.
    return reduce_radians(gmst(jd_ut1, jd_tt) + n.delta_psi * std::cos(n.mean_obliquity));
}

AstroResult<foundation::math::DVec3> earth_velocity(double jd_tt) {
    const auto ahead = vsop::heliocentric_ecliptic(vsop::Planet::Earth, jd_tt + 0.01);
    if (!ahead) return ahead;
    const auto behind = vsop::heliocentric_ecliptic(vsop::Planet::Earth, jd_tt - 0.01);
    if (!behind) return behind;
    // The samples lie 0.02 day apart, so dividing by that span gives au per day, the unit aberrate
    // expects.
    const foundation::math::DVec3 v = (1.0 / 0.02) * (*ahead - *behind);
    const double eps = mean_obliquity(jd_tt);
    const double c = std::cos(eps), s = std::sin(eps);
    return foundation::math::DVec3{v[0], c * v[1] - s * v[2], s * v[1] + c * v[2]};
}

foundation::math::DVec3 aberrate(const foundation::math::DVec3& u, const foundation::math::DVec3& earth_velocity_au_per_day) {
    const foundation::math::DVec3 beta = (1.0 / kSpeedOfLightAuPerDay) * earth_velocity_au_per_day;
    // Subtracting the part of β along u leaves only the sideways push. A β of 0.0001 at right
    // angles to u tilts it by about 20.6″; a β parallel to u changes nothing.
    return foundation::math::normalize(u + beta - dot(u, beta) * u);
}

foundation::math::DVec3 observer_position(const Observer& observer, double theta) {
    const double phi = observer.latitude_deg * kDegree;
    const double lambda = observer.longitude_deg * kDegree;
    const double h = observer.height_m;
    const double sin_phi = std::sin(phi), cos_phi = std::cos(phi);
    // Radius of curvature in the prime vertical, in metres. It equals the semi-major axis at the
    // equator; at the poles n·(1 − e²) gives about 6356752 m, the polar radius.
    const double n = kWgs84SemiMajorM / std::sqrt(1.0 - kWgs84EccentricitySquared * sin_phi * sin_phi);
    const double x = (n + h) * cos_phi * std::cos(lambda) / kMetresPerAu;
    const double y = (n + h) * cos_phi * std::sin(lambda) / kMetresPerAu;
    const double z = (n * (1.0 - kWgs84EccentricitySquared) + h) * sin_phi / kMetresPerAu;
    const double c = std::cos(theta), s = std::sin(theta);
    return {c * x - s * y, s * x + c * y, z};
}

foundation::math::DVec3 geocentric_to_topocentric(const foundation::math::DVec3& geocentric_au, const Observer& observer, double theta) {
    // Both vectors are in au on the same axes, so a plain difference suffices. A unit direction
    // must be scaled by its distance first, or the observer's offset would be weighed against 1
    // au.
    return geocentric_au - observer_position(observer, theta);
}

Horizontal equatorial_to_horizontal(const foundation::math::DVec3& v, double theta, const Observer& observer) {
    const foundation::math::DVec3 u = foundation::math::normalize(v);
    const double c = std::cos(theta), s = std::sin(theta);
    // Earth-fixed axes: the true equator of date turned by sidereal time.
    const double x = c * u[0] + s * u[1];
    // This turns by −θ, undoing the rotation that observer_position applies.
    const double y = -s * u[0] + c * u[1];
    const double z = u[2];
    const double phi = observer.latitude_deg * kDegree;
    const double lambda = observer.longitude_deg * kDegree;
    const double sin_phi = std::sin(phi), cos_phi = std::cos(phi);
    const double sin_lambda = std::sin(lambda), cos_lambda = std::cos(lambda);
    const double east = -sin_lambda * x + cos_lambda * y;
    const double north = -sin_phi * cos_lambda * x - sin_phi * sin_lambda * y + cos_phi * z;
    const double up = cos_phi * cos_lambda * x + cos_phi * sin_lambda * y + sin_phi * z;
    // Rounding can push `up` slightly past 1 for a body at the zenith, and asin would then return
    // NaN.
    const double altitude = std::asin(std::clamp(up, -1.0, 1.0));
    // East comes first so that the angle grows from north through east: due east gives 90°, and
    // due west gives −90°, which reduces to 270°.
    const double azimuth = reduce_radians(std::atan2(east, north));
    return {azimuth / kDegree, altitude / kDegree};
}

}  // namespace qv::geo::astro::frames
