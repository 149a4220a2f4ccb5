// The Julian Day of a proleptic Gregorian date and time of day, as both
// suns of the engine reckon it: the Gregorian correction is applied to every
// date, so dates before 1582 follow the same calendar rule as today's.
#pragma once

#include <cstdint>

namespace qv::geo::solar {

// Julian Day of `day` of `month` in `year` plus `hours` (decimal hours after
// midnight, any sign: a time zone offset is subtracted from them by the
// caller). Months and days outside their ranges are not refused: they enter
// the formula as given.
double julian_day(std::int64_t year, std::int64_t month, std::int64_t day, double hours);

// Days in a month of the proleptic Gregorian calendar (February has 29 in
// years divisible by 4 but not by 100, and in years divisible by 400);
// `month` must be 1..12.
std::uint32_t days_in_month(std::int64_t year, std::uint32_t month);

}  // namespace qv::geo::solar
