/*
 * Converts between longitude, latitude and height and body-fixed Cartesian coordinates, in a
 * planetocentric pair for any ellipsoid and a geodetic pair for WGS 84. The planetocentric pair is
 * closed-form in both directions, since height runs along the radius. From Cartesian to geodetic
 * the latitude has to be iterated; the opposite direction is left to the foundation library.
 * Angles enter and leave in degrees, and refused input comes back as a domain error.
 */
#include "geo/projection/geocentric.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "geo/projection/angle_units.hpp"
#include "foundation/math/wgs84_geodetic.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::geo::projection {

namespace {

// WGS 84 as the geodetic conversions use it, every derived value fixed so
// that both directions round the same way.
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84B = 6356752.314245179;
constexpr double kWgs84E2 = 0.0066943799901413165;
constexpr double kWgs84OneMinusE2 = 0.9933056200098587;
// Derived from the values above: this is e² · a, and the next is e'² · b with e'² = e² / (1 − e²).
// Changing one constant means recomputing the others.
constexpr double kWgs84E2TimesA = 42697.67270717997;
constexpr double kWgs84Ep2TimesB = 42841.31151331357;
constexpr int kMaxGeodeticRefinements = 12;
constexpr double kGeodeticTolerance = 1e-16;

std::string out_of_range(std::string_view what, double lon, double lat, double h) {
    return std::string(what) + " input out of range: lon=" + foundation::util::plain_number(lon) +
           ", lat=" + foundation::util::plain_number(lat) + ", h=" + foundation::util::plain_number(h);
}

// The distance from the centre to the ellipsoid in the direction of
// planetocentric latitude φ.
double radius_at(double a, double f, double phi) {
    // `b` is the semi-minor axis. The result is a at φ = 0 and b at the poles.
    const double b = (1.0 - f) * a;
    const double c = std::cos(phi);
    const double s = std::sin(phi);
    return 1.0 / std::sqrt(c * c / (a * a) + s * s / (b * b));
}

double prime_vertical_radius(double phi) {
    const double s = std::sin(phi);
    return kWgs84A / std::sqrt(1.0 - kWgs84E2 * s * s);
}

}  // namespace

ProjResult<LonLatHeight> ecef_to_planetocentric(double a, double f, double x, double y, double z) {
    // The sum of squares also reaches 0 for coordinates as small as 1e-200, whose squares
    // underflow, so these are refused like the centre.
    const double r2 = z * z + (y * y + x * x);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || r2 == 0.0) {
        return qv::unexpected(ProjError::domain("body-fixed input must be finite and non-zero"));
    }
    const double p = std::hypot(x, y);
    const double phi = std::atan2(z, p);
    // On the axis atan2 would depend on the signs of the zeros (atan2(0, −0) is π), so the
    // longitude is set to 0.
    const double lon = p == 0.0 ? 0.0 : std::atan2(y, x) * kDegreesPerRadian;
    return LonLatHeight{lon, phi * kDegreesPerRadian, std::sqrt(r2) - radius_at(a, f, phi)};
}

ProjResult<BodyFixedXYZ> planetocentric_to_ecef(double a, double f, double lon_deg, double lat_deg, double height) {
    // Written as a negated `<=` so that a NaN latitude is refused too.
    if (!std::isfinite(lon_deg) || !std::isfinite(height) || !(std::abs(lat_deg) <= 90.0)) {
        return qv::unexpected(ProjError::domain(out_of_range("planetocentric", lon_deg, lat_deg, height)));
    }
    const double phi = lat_deg * kRadiansPerDegree;
    const double lambda = lon_deg * kRadiansPerDegree;
    const double r = radius_at(a, f, phi) + height;
    return BodyFixedXYZ{r * std::cos(phi) * std::cos(lambda), r * std::cos(phi) * std::sin(lambda), r * std::sin(phi)};
}

ProjResult<LonLatHeight> wgs84_ecef_to_geodetic(double x, double y, double z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        return qv::unexpected(ProjError::domain("ECEF input must be finite"));
    }
    const double p = std::hypot(x, y);
    // The centre also comes through here: z = 0 gives latitude 90 and height −6356752.314245179.
    if (p == 0.0) return LonLatHeight{0.0, z >= 0.0 ? 90.0 : -90.0, std::abs(z) - kWgs84B};

    // Bowring's starting value is within a few micro-radians; the
    // fixed-point refinement settles it to rounding.
    const double theta = std::atan2(kWgs84A * z, kWgs84B * p);
    const double st = std::sin(theta);
    const double ct = std::cos(theta);
    double phi = std::atan2(z + kWgs84Ep2TimesB * st * st * st, p - kWgs84E2TimesA * ct * ct * ct);
    // Running out of steps is not an error; the last value is used. From 0.5 radians up,
    // neighbouring doubles lie more than 1e-16 apart, so there settling means two equal results in
    // a row.
    for (int i = 0; i < kMaxGeodeticRefinements; ++i) {
        const double next = std::atan2(z + kWgs84E2 * prime_vertical_radius(phi) * std::sin(phi), p);
        const bool settled = std::abs(next - phi) < kGeodeticTolerance;
        phi = next;
        if (settled) break;
    }
    // Near the poles the height follows from z, elsewhere from p, whichever
    // divides by the larger of sin φ and cos φ.
    const double n = prime_vertical_radius(phi);
    // At a pole n · (1 − e²) equals the semi-minor axis, so the height is |z| − b; on the equator
    // n is a and the height is p − a.
    const double h = std::abs(phi) > std::numbers::pi / 4.0 ? z / std::sin(phi) - n * kWgs84OneMinusE2
                                                            : p / std::cos(phi) - n;
    return LonLatHeight{std::atan2(y, x) * kDegreesPerRadian, phi * kDegreesPerRadian, h};
}

ProjResult<BodyFixedXYZ> wgs84_geodetic_to_ecef(double lon_deg, double lat_deg, double height) {
    // Range checks are left to the foundation function, whose error is passed on as a domain
    // error.
    auto xyz = foundation::math::wgs84_geodetic_to_ecef(lon_deg, lat_deg, height);
    if (!xyz.ok()) return qv::unexpected(ProjError::domain(std::move(xyz).error()));
    return BodyFixedXYZ{xyz.value().x, xyz.value().y, xyz.value().z};
}

}  // namespace qv::geo::projection
