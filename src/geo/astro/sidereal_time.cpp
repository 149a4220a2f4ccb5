#include "geo/astro/sidereal_time.hpp"

#include <numbers>

#include "geo/astro/frames.hpp"
#include "geo/astro/sky_instant.hpp"

namespace qv::geo::astro {
namespace {

// Radians in [0, 2π) as degrees in [0, 360): the last doubles below 2π
// would otherwise round up to 360 itself.
double degrees_below_360(double radians) {
    const double degrees = radians * (180.0 / std::numbers::pi);
    return degrees >= 360.0 ? 0.0 : degrees;
}

}  // namespace

AstroResult<SiderealTime> sidereal_time_deg(const UtcDateTime& utc) {
    const auto instant = sky_instant(utc);
    if (!instant) return unexpected(instant.error());
    return SiderealTime{degrees_below_360(frames::gmst(instant->jd_ut1, instant->jd_tt)),
                        degrees_below_360(instant->theta)};
}

}  // namespace qv::geo::astro
