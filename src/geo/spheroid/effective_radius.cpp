/*
 * Picks the radius of curvature for the earth's shape, then divides it by 1 - k for refraction.
 * Checks run in a fixed order and the first failure is the one reported, with an error from the
 * refraction model coming last.
 */
#include "geo/spheroid/effective_radius.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace qv::geo::spheroid {

namespace {

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84E2 = 0.0066943799901413165;
constexpr double kWgs84AOneMinusE2 = 6335439.3272928195;  // a·(1 - e²)

// Euler's radius of curvature in azimuth α at geodetic latitude φ:
// 1 / (sin²α / ν + cos²α / M), from the prime-vertical radius ν and the
// meridian radius M.
double ellipsoid_radius(double latitude_deg, double azimuth_deg) {
    const double phi = latitude_deg * (std::numbers::pi / 180.0);
    const double alpha = azimuth_deg * (std::numbers::pi / 180.0);
    // At the equator w is 1, so a line due north gets M = 6335439 m and one due east gets ν =
    // 6378137 m. At a pole ν and M agree at about 6399594 m and the azimuth no longer matters.
    const double s = std::sin(phi);
    const double w = std::sqrt(1.0 - kWgs84E2 * s * s);
    const double nu = kWgs84A / w;
    const double m = kWgs84AOneMinusE2 / (w * w * w);
    const double sa = std::sin(alpha);
    const double ca = std::cos(alpha);
    return 1.0 / (sa * sa / nu + ca * ca / m);
}

}  // namespace

qv::Result<double, std::string> effective_radius_m(const EarthModel& earth, const RefractionModel& refraction,
                                                   double azimuth_deg) {
    const bool flat = std::holds_alternative<EarthModel::Flat>(earth.shape);
    if (flat && !std::holds_alternative<RefractionModel::NoRefraction>(refraction.model)) {
        return qv::unexpected(std::string("flat earth only supports refraction_model='none'"));
    }
    // Checked for every shape, even those whose radius does not depend on it.
    if (!std::isfinite(azimuth_deg)) return qv::unexpected(std::string("azimuth must be finite"));

    // A flat earth keeps this infinity, which makes the drop d² / (2·R) zero.
    double radius = std::numeric_limits<double>::infinity();
    if (const auto* sphere = std::get_if<EarthModel::Sphere>(&earth.shape)) {
        if (!std::isfinite(sphere->radius_m) || !(sphere->radius_m > 0.0)) {
            return qv::unexpected(std::string("sphere radius must be finite and positive"));
        }
        radius = sphere->radius_m;
    } else if (const auto* ellipsoid = std::get_if<EarthModel::Wgs84Ellipsoid>(&earth.shape)) {
        const double lat = ellipsoid->observer_latitude_deg;
        // ellipsoid_radius checks nothing itself, so the latitude has to be refused here.
        if (!std::isfinite(lat) || std::abs(lat) > 90.0) {
            return qv::unexpected(std::string("latitude must be finite and in [-90, 90]"));
        }
        radius = ellipsoid_radius(lat, azimuth_deg);
    }

    const auto k = refraction.k();
    if (!k.ok()) return qv::unexpected(k.error());
    // With k = 0.13, a sphere of 6371000 m becomes about 7322989 m.
    return radius / (1.0 - *k);
}

}  // namespace qv::geo::spheroid
