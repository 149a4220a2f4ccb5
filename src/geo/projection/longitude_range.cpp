#include "geo/projection/longitude_range.hpp"

#include <cmath>

namespace qv::geo::projection {

double reduced_longitude(double lon_deg) noexcept {
    if (!(std::abs(lon_deg) > 180.0)) return lon_deg;  // in range, or NaN passed on
    double r = std::fmod(lon_deg + 180.0, 360.0);
    if (r < 0.0) r += 360.0;
    // A remainder just below zero rounds up to exactly 360 when lifted: the
    // same meridian as 0.
    if (r >= 360.0) r = 0.0;
    return r - 180.0;
}

double longitude_from_meridian(double lon_deg, double lon0_deg) noexcept {
    return reduced_longitude(reduced_longitude(lon_deg) - lon0_deg);
}

}  // namespace qv::geo::projection
