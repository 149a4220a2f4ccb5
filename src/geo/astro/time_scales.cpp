/*
 * Builds TT by adding offsets to the midnight of the UTC date, and UT1 by taking ΔT back off TT.
 * The leap-second table and the ΔT fit are asked for on each call that needs them, and an error
 * from either is handed up unchanged. decimal_year supplies the fit's argument.
 */
#include "geo/astro/time_scales.hpp"

#include "geo/astro/delta_t_fit.hpp"
#include "geo/astro/leap_seconds.hpp"
#include "geo/solar/julian_day.hpp"

namespace qv::geo::astro::time {
namespace {

// TT − TAI, fixed by definition.
constexpr double kTtMinusTai = 32.184;
constexpr double kSecondsPerDay = 86400.0;

bool is_leap_year(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

double julian_day_at_midnight(const UtcDateTime& utc) {
    return solar::julian_day(utc.year(), utc.month(), utc.day(), 0.0);
}

AstroResult<double> julian_day_tt(const UtcDateTime& utc) {
    const auto table = leap_seconds();
    if (!table) return unexpected(table.error());
    const auto offset = tai_minus_utc(*table, utc.year(), utc.month(), utc.day());
    if (!offset) return unexpected(offset.error());
    // With an offset of 36, 23:59:60 gives 86400 + 36; with 37, the next midnight gives 86400 + 37
    // counted from the same day, one second later.
    const double seconds_of_day = utc.second() + 60.0 * utc.minute() + 3600.0 * utc.hour();
    return julian_day_at_midnight(utc) + (seconds_of_day + *offset + kTtMinusTai) / kSecondsPerDay;
}

double decimal_year(const UtcDateTime& utc) {
    // For 1 March 2024 the sum is 0 + 31 + 29 = 60.
    std::uint32_t day_of_year = utc.day() - 1u;
    for (std::uint32_t month = 1; month < utc.month(); ++month) day_of_year += solar::days_in_month(utc.year(), month);
    const double days_in_year = is_leap_year(utc.year()) ? 366.0 : 365.0;
    // At 23:59:60 the fraction is 1, so the last day of 2016 then yields 2017.0.
    const double fraction_of_day = (utc.hour() + (utc.minute() + utc.second() / 60.0) / 60.0) / 24.0;
    return utc.year() + (day_of_year + fraction_of_day) / days_in_year;
}

AstroResult<double> delta_t_seconds(const UtcDateTime& utc) {
    const auto fit = delta_t_fit();
    if (!fit) return unexpected(fit.error());
    return evaluate_delta_t(*fit, decimal_year(utc));
}

AstroResult<double> julian_day_ut1(const UtcDateTime& utc) {
    const auto jd_tt = julian_day_tt(utc);
    if (!jd_tt) return jd_tt;
    const auto delta_t = delta_t_seconds(utc);
    if (!delta_t) return delta_t;
    return *jd_tt - *delta_t / kSecondsPerDay;
}

}  // namespace qv::geo::astro::time
