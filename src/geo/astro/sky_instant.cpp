/*
 * Derives an instant's UT1 and sidereal time from one TT value, and stops at the first error.
 */
#include "geo/astro/sky_instant.hpp"

#include "geo/astro/frames.hpp"
#include "geo/astro/time_scales.hpp"

namespace qv::geo::astro {

AstroResult<SkyInstant> sky_instant(const UtcDateTime& utc) {
    const auto jd_tt = time::julian_day_tt(utc);
    if (!jd_tt) return unexpected(jd_tt.error());
    const auto delta_t = time::delta_t_seconds(utc);
    if (!delta_t) return unexpected(delta_t.error());
    // The same formula as julian_day_ut1, without computing TT again.
    const double jd_ut1 = *jd_tt - *delta_t / 86400.0;
    return SkyInstant{*jd_tt, jd_ut1, frames::gast(jd_ut1, *jd_tt)};
}

}  // namespace qv::geo::astro
