// The UTC instant of the lighting sun as users give it: an ISO-like text
// ("2024-06-21T12:00:00Z", "2024-6-21T7:5", "2024-06-21T12:00:30.750") or
// separate fields, checked against the calendar before the ephemeris sees
// them (which would otherwise turn 31 February or month 13 silently into
// another day).
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::render::lighting {

struct UtcFields {
    std::int32_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
};

// Month 1-12, day within the month's length (proleptic Gregorian), hour
// 0-23, minute and second 0-59; the first failure is an InvalidArgument
// error ("Day must be 1-29, got 31").
Result<void> check_utc_fields(const UtcFields& fields);

// "DATE" "T" "TIME": the date as year-month-day, the time as hour:minute
// with optional :second and an optional fraction of a second (dropped);
// trailing "Z" or "z" letters name UTC and are removed. Numbers are plain
// decimal integers with an optional "+" ("-" for the year only), without
// zero padding required. Errors are InvalidArgument with the messages of
// the user-facing parser ("Invalid month: x"), and the fields are checked
// as check_utc_fields does.
Result<UtcFields> parse_utc_datetime(std::string_view text);

}  // namespace qv::render::lighting
