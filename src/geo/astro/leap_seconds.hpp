// The leap-second table: from 00:00 UTC of each row's date on, TAI − UTC
// equals the row's offset. The table is carried in the program as text
// ("leap_seconds.dat") and parsed once per process.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "geo/astro/astro_error.hpp"

namespace qv::geo::astro {

struct LeapSecond {
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    double tai_minus_utc = 0.0;
};

namespace time {

// Data lines of exactly four fields (year, month, day, TAI − UTC); any other
// line shape or a field that does not parse fails the whole table with
// InvalidData "leap_seconds.dat". Rows are kept in the given order, which
// must be ascending by date.
AstroResult<std::vector<LeapSecond>> parse_leap_seconds(std::string_view text);

// The embedded table, parsed on first use (by exactly one thread; the others
// wait) and kept for the process; a parse failure is kept too and each
// caller gets a copy of it.
AstroResult<std::span<const LeapSecond>> leap_seconds();

// TAI − UTC on a date: the last row whose date is not after it. Only the
// date counts, so a leap second itself still has the old offset. No such
// row (or no rows): InvalidData "leap_seconds.dat".
AstroResult<double> tai_minus_utc(std::span<const LeapSecond> table, std::int32_t year, std::uint8_t month,
                                  std::uint8_t day);

}  // namespace time
}  // namespace qv::geo::astro
