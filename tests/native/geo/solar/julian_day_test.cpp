#include <gtest/gtest.h>

#include "geo/solar/julian_day.hpp"

namespace qv::geo::solar {
namespace {

TEST(JulianDay, KnownEpochs) {
    EXPECT_EQ(julian_day(2000, 1, 1, 12.0), 2451545.0);  // J2000.0
    EXPECT_EQ(julian_day(1582, 10, 15, 0.0), 2299160.5);
    // Day zero of the count, a date of the proleptic Gregorian calendar.
    EXPECT_EQ(julian_day(-4713, 11, 24, 12.0), 0.0);
}

TEST(JulianDay, NoSwitchToTheJulianCalendarBefore1582) {
    // 1 January 1000 of the proleptic Gregorian calendar; the Julian
    // calendar's day of that name is JD 2086307.5, five days later.
    EXPECT_EQ(julian_day(1000, 1, 1, 0.0), 2086302.5);
    EXPECT_EQ(julian_day(1, 3, 1, 0.0), 1721484.5);
    EXPECT_EQ(julian_day(1500, 3, 1, 0.0) - julian_day(1500, 2, 28, 0.0), 1.0);  // no 29 February in 1500
}

TEST(JulianDay, HoursMayCrossMidnight) {
    // A time zone offset subtracted from an early hour reaches the day before.
    EXPECT_EQ(julian_day(2024, 3, 1, -3.0), julian_day(2024, 2, 29, 21.0));
}

TEST(DaysInMonth, FollowsTheGregorianLeapRule) {
    EXPECT_EQ(days_in_month(2023, 2), 28u);
    EXPECT_EQ(days_in_month(2024, 2), 29u);
    EXPECT_EQ(days_in_month(1900, 2), 28u);
    EXPECT_EQ(days_in_month(2000, 2), 29u);
    EXPECT_EQ(days_in_month(-2000, 2), 29u);
    EXPECT_EQ(days_in_month(-1900, 2), 28u);
    EXPECT_EQ(days_in_month(2023, 4), 30u);
    EXPECT_EQ(days_in_month(2023, 12), 31u);
}

}  // namespace
}  // namespace qv::geo::solar
