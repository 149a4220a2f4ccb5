// How much of the Moon's disc is lit and how large it looks, from the lunar
// and planetary theories at one instant (geometric positions: no light time,
// no aberration).
#pragma once

#include "geo/astro/astro_error.hpp"
#include "geo/astro/utc_date_time.hpp"

namespace qv::geo::astro {

struct MoonPhase {
    double illuminated_fraction = 0.0;  // 0 (new) … 1 (full)
    double phase_angle_deg = 0.0;       // Sun–Moon–Earth angle, 0 … 180
    double semidiameter_arcsec = 0.0;
};

// Errors of the time scales or the theories are passed on.
AstroResult<MoonPhase> moon_phase(const UtcDateTime& utc);

}  // namespace qv::geo::astro
