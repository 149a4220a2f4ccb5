// The per-instant quantities every apparent place of one UTC instant
// shares: the two time scales and Greenwich apparent sidereal time.
// Computed once per request and handed to each body and star.
#pragma once

#include "geo/astro/astro_error.hpp"
#include "geo/astro/utc_date_time.hpp"

namespace qv::geo::astro {

struct SkyInstant {
    double jd_tt;   // Julian Day, TT
    double jd_ut1;  // JD_TT − ΔT/86400
    double theta;   // GAST, radians in [0, 2π)
};

// JD_TT, ΔT and JD_UT1 of the instant, then θ; the first error of the time
// scales is returned.
AstroResult<SkyInstant> sky_instant(const UtcDateTime& utc);

}  // namespace qv::geo::astro
