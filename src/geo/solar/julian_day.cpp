#include "geo/solar/julian_day.hpp"

#include <cmath>

namespace qv::geo::solar {

double julian_day(std::int64_t year, std::int64_t month, std::int64_t day, double hours) {
    // January and February count as months 13 and 14 of the year before,
    // so that the leap day falls at the end of the reckoned year.
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t m = month <= 2 ? month + 12 : month;
    const double a = std::floor(static_cast<double>(y) / 100.0);
    const double b = 2.0 - a + std::floor(a / 4.0);
    return std::floor(365.25 * static_cast<double>(y + 4716)) + std::floor(30.6001 * static_cast<double>(m + 1)) +
           static_cast<double>(day) + hours / 24.0 + b - 1524.5;
}

std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) {
    switch (month) {
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2: {
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            return leap ? 29 : 28;
        }
        default:
            return 31;
    }
}

}  // namespace qv::geo::solar
