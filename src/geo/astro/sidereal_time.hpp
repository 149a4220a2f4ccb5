// Greenwich sidereal time of a UTC instant, in degrees: the IAU 2006 mean
// value from the Earth rotation angle, and the apparent value with the
// equation of the equinoxes of the abridged nutation.
#pragma once

#include "geo/astro/astro_error.hpp"
#include "geo/astro/utc_date_time.hpp"

namespace qv::geo::astro {

struct SiderealTime {
    double gmst_deg;  // [0, 360)
    double gast_deg;  // [0, 360)
};

// Errors of the time scales are passed on.
AstroResult<SiderealTime> sidereal_time_deg(const UtcDateTime& utc);

}  // namespace qv::geo::astro
