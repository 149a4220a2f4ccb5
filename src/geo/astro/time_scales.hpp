// The two time scales every astronomical computation starts from: TT,
// which drives the planetary and lunar theories, precession and nutation,
// and UT1, which drives the Earth's rotation. Both come from a validated
// UTC instant through the embedded leap-second table and ΔT fit.
#pragma once

#include "geo/astro/astro_error.hpp"
#include "geo/astro/utc_date_time.hpp"

namespace qv::geo::astro::time {

// Julian Day of the instant's date at 0h UTC (Gregorian calendar).
double julian_day_at_midnight(const UtcDateTime& utc);

// JD_TT = JD₀ + (seconds of the day + (TAI − UTC) + 32.184) / 86400. The
// leap second counts in the seconds of its day while TAI − UTC changes only
// on the next date, so JD_TT rises steadily through an inserted second.
AstroResult<double> julian_day_tt(const UtcDateTime& utc);

// The instant as a decimal year: year + (zero-based day of the year +
// fraction of the day) / (365 or 366).
double decimal_year(const UtcDateTime& utc);

// ΔT = TT − UT1 in seconds, from the embedded fit.
AstroResult<double> delta_t_seconds(const UtcDateTime& utc);

// JD_UT1 = JD_TT − ΔT / 86400.
AstroResult<double> julian_day_ut1(const UtcDateTime& utc);

}  // namespace qv::geo::astro::time
