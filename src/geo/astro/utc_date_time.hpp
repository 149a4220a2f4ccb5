// A UTC calendar instant inside the span the ephemerides cover (the years
// 2000 to 2050). Values exist only through `create`, so every instant that
// reaches the time scales is a real one: a day that the month has, and a
// 60th second only inside one of the leap seconds that were inserted.
#pragma once

#include <cstdint>

#include "geo/astro/astro_error.hpp"

namespace qv::geo::astro {

class UtcDateTime {
public:
    // The checks run in a fixed order and the first failure decides: the
    // year first (DateOutOfRange), then the month, the time fields and the
    // day, then the second (InvalidUtc). 60 <= second < 61 is accepted only
    // at 23:59 on the last day before a leap second took effect.
    static AstroResult<UtcDateTime> create(std::int32_t year, std::uint8_t month, std::uint8_t day,
                                           std::uint8_t hour, std::uint8_t minute, double second);

    std::int32_t year() const noexcept { return year_; }
    std::uint8_t month() const noexcept { return month_; }
    std::uint8_t day() const noexcept { return day_; }
    std::uint8_t hour() const noexcept { return hour_; }
    std::uint8_t minute() const noexcept { return minute_; }
    double second() const noexcept { return second_; }

private:
    UtcDateTime(std::int32_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
                double second)
        : year_(year), month_(month), day_(day), hour_(hour), minute_(minute), second_(second) {}
    std::int32_t year_;
    std::uint8_t month_;
    std::uint8_t day_;
    std::uint8_t hour_;
    std::uint8_t minute_;
    double second_;
};

}  // namespace qv::geo::astro
