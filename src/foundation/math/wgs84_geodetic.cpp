/*
 * Turns geodetic degrees and height into Earth-centred metres by way of the ellipsoid's radius of
 * curvature at the latitude, once the input has passed a range check.
 */
#include "foundation/math/wgs84_geodetic.hpp"

#include <cmath>

#include "foundation/util/number_text.hpp"

namespace qv::foundation::math {

namespace {

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84E2 = 0.0066943799901413165;
constexpr double kWgs84OneMinusE2 = 0.9933056200098587;
constexpr double kRadiansPerDegree = 0.017453292519943295;

}  // namespace

Result<DVec3, std::string> wgs84_geodetic_to_ecef(double lon_deg, double lat_deg, double height) {
    // The latitude test is a negated <=, so a NaN latitude fails the comparison and is refused as
    // well.
    if (!(std::abs(lat_deg) <= 90.0) || !std::isfinite(lon_deg) || !std::isfinite(height)) {
        return unexpected("geodetic input out of range: lon=" + foundation::util::plain_number(lon_deg) +
                          ", lat=" + foundation::util::plain_number(lat_deg) + ", h=" + foundation::util::plain_number(height));
    }
    const double phi = lat_deg * kRadiansPerDegree;
    const double lambda = lon_deg * kRadiansPerDegree;
    const double s = std::sin(phi);
    const double n = kWgs84A / std::sqrt(1.0 - kWgs84E2 * s * s);
    // At longitude, latitude and height 0, n equals kWgs84A and the result is (6378137, 0, 0).
    return DVec3{(n + height) * std::cos(phi) * std::cos(lambda), (n + height) * std::cos(phi) * std::sin(lambda),
                 (n * kWgs84OneMinusE2 + height) * std::sin(phi)};
}

}  // namespace qv::foundation::math
