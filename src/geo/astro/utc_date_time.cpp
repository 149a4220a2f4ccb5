/*
 * Checks the six parts of a calendar instant and builds the value only when they name a real one.
 * An ordinary second is accepted on every valid day; a second from 60 up must also match a table
 * of leap-second days.
 */
#include "geo/astro/utc_date_time.hpp"

#include <array>
#include <cmath>

#include "geo/solar/julian_day.hpp"

namespace qv::geo::astro {
namespace {

constexpr std::int32_t kFirstYear = 2000;
constexpr std::int32_t kLastYear = 2050;

struct Date {
    std::int32_t year;
    std::uint8_t month;
    std::uint8_t day;
};

// The days that ended in an inserted leap second within the covered span:
// the eves of the leap-second table's effective dates from 2006 on.
constexpr std::array<Date, 5> kLeapSecondDays{{
    {2005, 12, 31},
    {2008, 12, 31},
    {2012, 6, 30},
    {2015, 6, 30},
    {2016, 12, 31},
}};

// The list must keep step with the leap-second table: a day missing here has its 23:59:60 refused,
// whatever that table says.
bool ends_in_leap_second(std::int32_t year, std::uint8_t month, std::uint8_t day) {
    for (const Date& d : kLeapSecondDays) {
        if (d.year == year && d.month == month && d.day == day) return true;
    }
    return false;
}

}  // namespace

AstroResult<UtcDateTime> UtcDateTime::create(std::int32_t year, std::uint8_t month, std::uint8_t day,
                                             std::uint8_t hour, std::uint8_t minute, double second) {
    if (year < kFirstYear || year > kLastYear) return unexpected(AstroError::date_out_of_range());
    if (month < 1 || month > 12) return unexpected(AstroError::invalid_utc());
    // The month is already known to be 1 to 12 here, so days_in_month gets a valid one.
    if (!std::isfinite(second) || minute > 59 || hour > 23 || day < 1 || day > solar::days_in_month(year, month)) {
        return unexpected(AstroError::invalid_utc());
    }
    // -0.0 counts as zero.
    if (second >= 0.0 && second < 60.0) return UtcDateTime(year, month, day, hour, minute, second);
    if (hour == 23 && minute == 59 && second >= 60.0 && second < 61.0 && ends_in_leap_second(year, month, day)) {
        return UtcDateTime(year, month, day, hour, minute, second);
    }
    // Reached by a negative second, by 61 or more, and by a 60th second at another time or day.
    return unexpected(AstroError::invalid_utc());
}

}  // namespace qv::geo::astro
