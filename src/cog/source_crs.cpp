/*
 * Builds a coordinate system from an EPSG code and converts points between it and
 * longitude/latitude in degrees. from_epsg fixes the kind, zone and hemisphere, and both
 * conversions branch on them: geographic points pass through, web Mercator uses closed spherical
 * formulas, and UTM sums a three-term series in each direction. Angles are radians inside the
 * formulas and degrees at the interface.
 */
#include "cog/source_crs.hpp"

#include <cmath>
#include <numbers>

namespace qv::cog {

namespace {

constexpr double kSemiMajor = 6378137.0;
constexpr double kFlattening = 1.0 / 298.257223563;
constexpr double kUtmScale = 0.9996;
constexpr double kUtmFalseEasting = 500000.0;
constexpr double kUtmFalseNorthingSouth = 10000000.0;
constexpr double kDegree = std::numbers::pi / 180.0;

// Transverse Mercator through the Krüger series in the third flattening n,
// to third order: sub-millimetre within a UTM zone.
struct KruegerSeries {
    double rectifying_radius;  // A
    double eccentricity;
    double alpha[3];
    double beta[3];
    double delta[3];
};

const KruegerSeries& krueger() {
    // Built on the first call, which the language makes thread-safe, then shared by all zones:
    // nothing in it depends on the zone.
    static const KruegerSeries series = [] {
        // Equals (a - b) / (a + b) for the ellipsoid's semi-axes, about 0.00168, so the first
        // power left out of the coefficients, n to the fourth, is near 8e-12.
        const double n = kFlattening / (2.0 - kFlattening);
        const double n2 = n * n;
        const double n3 = n2 * n;
        KruegerSeries s{};
        s.rectifying_radius = kSemiMajor / (1.0 + n) * (1.0 + n2 / 4.0 + n2 * n2 / 64.0);
        s.eccentricity = std::sqrt(kFlattening * (2.0 - kFlattening));
        s.alpha[0] = n / 2.0 - 2.0 * n2 / 3.0 + 5.0 * n3 / 16.0;
        s.alpha[1] = 13.0 * n2 / 48.0 - 3.0 * n3 / 5.0;
        s.alpha[2] = 61.0 * n3 / 240.0;
        s.beta[0] = n / 2.0 - 2.0 * n2 / 3.0 + 37.0 * n3 / 96.0;
        s.beta[1] = n2 / 48.0 + n3 / 15.0;
        s.beta[2] = 17.0 * n3 / 480.0;
        s.delta[0] = 2.0 * n - 2.0 * n2 / 3.0 - 2.0 * n3;
        s.delta[1] = 7.0 * n2 / 3.0 - 8.0 * n3 / 5.0;
        s.delta[2] = 56.0 * n3 / 15.0;
        return s;
    }();
    return series;
}

// Zones are 6 degrees wide, counted east from 180 west: zone 31 gives 186 - 183 = 3 degrees east,
// returned in radians.
double central_meridian(int zone) { return (zone * 6.0 - 183.0) * kDegree; }

}  // namespace

qv::Result<SourceCrs, std::string> SourceCrs::from_epsg(std::uint32_t code) {
    if (code == 4326) return SourceCrs(Kind::Geographic, code, 0, false);
    if (code == 3857) return SourceCrs(Kind::WebMercator, code, 0, false);
    // The last two digits are the zone, 1 to 60: 32633 is zone 33 north and 32733 zone 33 south.
    if (code >= 32601 && code <= 32660) return SourceCrs(Kind::Utm, code, static_cast<int>(code - 32600), false);
    if (code >= 32701 && code <= 32760) return SourceCrs(Kind::Utm, code, static_cast<int>(code - 32700), true);
    return qv::unexpected("EPSG:" + std::to_string(code) +
                          " is not a supported coordinate system (EPSG:4326, EPSG:3857 and the WGS 84 UTM zones are)");
}

std::pair<double, double> SourceCrs::to_lonlat(double x, double y) const {
    switch (kind_) {
        case Kind::Geographic:
            return {x, y};
        case Kind::WebMercator:
            return {x / kSemiMajor / kDegree, (2.0 * std::atan(std::exp(y / kSemiMajor)) - std::numbers::pi / 2.0) / kDegree};
        case Kind::Utm: {
            const KruegerSeries& s = krueger();
            // Takes the southern offset off so that xi is negative below the equator: 9,000,000
            // becomes -1,000,000.
            const double northing = south_ ? y - kUtmFalseNorthingSouth : y;
            const double xi = northing / (kUtmScale * s.rectifying_radius);
            const double eta = (x - kUtmFalseEasting) / (kUtmScale * s.rectifying_radius);
            // The sums read the unchanged xi and eta, so the corrected values need variables of
            // their own; updating in place would feed one term's correction into the next.
            double xi_p = xi;
            double eta_p = eta;
            for (int j = 1; j <= 3; ++j) {
                xi_p -= s.beta[j - 1] * std::sin(2.0 * j * xi) * std::cosh(2.0 * j * eta);
                eta_p -= s.beta[j - 1] * std::cos(2.0 * j * xi) * std::sinh(2.0 * j * eta);
            }
            // This is the conformal latitude, not the geodetic one; the delta series below adds
            // the difference.
            const double chi = std::asin(std::sin(xi_p) / std::cosh(eta_p));
            double phi = chi;
            for (int j = 1; j <= 3; ++j) phi += s.delta[j - 1] * std::sin(2.0 * j * chi);
            const double lambda = central_meridian(zone_) + std::atan2(std::sinh(eta_p), std::cos(xi_p));
            return {lambda / kDegree, phi / kDegree};
        }
    }
    return {NAN, NAN};
}

std::pair<double, double> SourceCrs::from_lonlat(double lon, double lat) const {
    switch (kind_) {
        case Kind::Geographic:
            return {lon, lat};
        case Kind::WebMercator: {
            // Negated so that NaN is refused too. At exactly 90 the rounded tangent would be large
            // but finite, and the result would pass for a real northing.
            if (!(std::abs(lat) < 90.0)) return {NAN, NAN};
            return {kSemiMajor * lon * kDegree, kSemiMajor * std::log(std::tan(std::numbers::pi / 4.0 + lat * kDegree / 2.0))};
        }
        case Kind::Utm: {
            const KruegerSeries& s = krueger();
            const double phi = lat * kDegree;
            const double lambda = lon * kDegree - central_meridian(zone_);
            const double e = s.eccentricity;
            // Tangent of the conformal latitude. At the north pole it is infinite, and the next
            // two lines turn that into xi_p = pi/2 and eta_p = 0.
            const double t = std::sinh(std::atanh(std::sin(phi)) - e * std::atanh(e * std::sin(phi)));
            const double xi_p = std::atan2(t, std::cos(lambda));
            const double eta_p = std::atanh(std::sin(lambda) / std::sqrt(1.0 + t * t));
            double xi = xi_p;
            double eta = eta_p;
            for (int j = 1; j <= 3; ++j) {
                xi += s.alpha[j - 1] * std::sin(2.0 * j * xi_p) * std::cosh(2.0 * j * eta_p);
                eta += s.alpha[j - 1] * std::cos(2.0 * j * xi_p) * std::sinh(2.0 * j * eta_p);
            }
            const double easting = kUtmFalseEasting + kUtmScale * s.rectifying_radius * eta;
            const double northing = kUtmScale * s.rectifying_radius * xi + (south_ ? kUtmFalseNorthingSouth : 0.0);
            return {easting, northing};
        }
    }
    return {NAN, NAN};
}

}  // namespace qv::cog
