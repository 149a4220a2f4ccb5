/*
 * Checks which calendar fields make a valid UTC instant and which error a refusal carries. Tables
 * of cases pass through one helper that calls the factory, and a label names the failing row.
 * Years outside 2000 to 2050 have their own error, which takes precedence over faults in the other
 * fields. The last test fixes the wording of the error messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "geo/astro/utc_date_time.hpp"

namespace qv::geo::astro {
namespace {

// Month to minute are ints here and make() narrows them to bytes, so a case must stay within 0 to
// 255: 256 would arrive as 0 and test something else.
struct Case {
    std::int32_t year;
    int month, day, hour, minute;
    double second;
};

std::string label(const Case& c) {
    return std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day) + " " +
           std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" + std::to_string(c.second);
}

AstroResult<UtcDateTime> make(const Case& c) {
    return UtcDateTime::create(c.year, static_cast<std::uint8_t>(c.month), static_cast<std::uint8_t>(c.day),
                               static_cast<std::uint8_t>(c.hour), static_cast<std::uint8_t>(c.minute), c.second);
}

TEST(UtcDateTime, AcceptsRealInstantsAndTheInsertedLeapSeconds) {
    // Second 60 is valid only in the last minute of a day that ended with a leap second, and runs
    // up to but not including 61. Negative zero equals zero, so it passes as a normal second.
    const Case accepted[] = {
        {2000, 1, 1, 0, 0, 0.0},     {2050, 12, 31, 23, 59, 59.999}, {2000, 2, 29, 12, 0, 0.0},
        {2024, 2, 29, 0, 0, 0.0},    {2016, 12, 31, 23, 59, 60.5},   {2005, 12, 31, 23, 59, 60.0},
        {2008, 12, 31, 23, 59, 60.999}, {2012, 6, 30, 23, 59, 60.0}, {2015, 6, 30, 23, 59, 60.25},
        {2030, 4, 30, 23, 59, -0.0},
    };
    for (const Case& c : accepted) {
        const auto utc = make(c);
        // The streamed text is evaluated only when the expectation fails, so error() is not called
        // on a valid result.
        EXPECT_TRUE(utc) << label(c) << ": " << utc.error().message();
    }
    const auto utc = make({2016, 12, 31, 23, 59, 60.5});
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->year(), 2016);
    EXPECT_EQ(utc->month(), 12);
    EXPECT_EQ(utc->day(), 31);
    EXPECT_EQ(utc->hour(), 23);
    EXPECT_EQ(utc->minute(), 59);
    EXPECT_EQ(utc->second(), 60.5);
}

TEST(UtcDateTime, RefusesInstantsThatDoNotExist) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Most rows break one field just past its limit. NaN compares false with every number, so a
    // test for "below 0 or too large" alone would let it through.
    const Case refused[] = {
        {2016, 12, 31, 23, 58, 60.0},  // a 60th second outside a leap second
        {2017, 6, 30, 23, 59, 60.0},   // no leap second was inserted then
        {2016, 12, 30, 23, 59, 60.0},  {2016, 12, 31, 23, 59, 61.0}, {2016, 12, 31, 22, 59, 60.5},
        {2049, 2, 29, 0, 0, 0.0},      {2000, 2, 30, 0, 0, 0.0}, {2023, 4, 31, 0, 0, 0.0},
        {2023, 0, 1, 0, 0, 0.0},       {2023, 13, 1, 0, 0, 0.0},       {2023, 1, 0, 0, 0, 0.0},
        {2023, 1, 1, 24, 0, 0.0},      {2023, 1, 1, 0, 60, 0.0},       {2023, 1, 1, 0, 0, -0.5},
        {2023, 1, 1, 0, 0, nan},       {2023, 1, 1, 0, 0, inf},        {2023, 1, 1, 0, 0, -inf},
    };
    for (const Case& c : refused) {
        const auto utc = make(c);
        ASSERT_FALSE(utc) << label(c);
        EXPECT_EQ(utc.error().kind(), AstroError::Kind::InvalidUtc) << label(c);
        EXPECT_EQ(utc.error().message(), "invalid UTC date/time") << label(c);
    }
}

TEST(UtcDateTime, TheYearIsCheckedBeforeAnythingElse) {
    // The two ordinary dates lie just outside either end of the range. The other rows also have an
    // impossible month or day, and must still report the year.
    const Case out_of_range[] = {
        {1999, 13, 40, 0, 0, 0.0}, {1999, 12, 31, 23, 59, 59.0}, {2051, 1, 1, 0, 0, 0.0},
        {2051, 0, 0, 99, 99, std::numeric_limits<double>::quiet_NaN()},
    };
    for (const Case& c : out_of_range) {
        const auto utc = make(c);
        ASSERT_FALSE(utc) << label(c);
        EXPECT_EQ(utc.error().kind(), AstroError::Kind::DateOutOfRange) << label(c);
        // The dash in the message is U+2013, not a hyphen, and the comparison is byte for byte.
        EXPECT_EQ(utc.error().message(), "ephemeris date must be within 2000\u20132050") << label(c);
    }
}

TEST(AstroError, MessagesNameWhatFailed) {
    EXPECT_EQ(AstroError::invalid_observer().message(), "invalid WGS84 observer coordinates");
    EXPECT_EQ(AstroError::unsupported_body("Pluto").message(), "unsupported astronomical body: Pluto");
    EXPECT_EQ(AstroError::invalid_data("vsop87d.bin").message(), "invalid committed astronomical data: vsop87d.bin");
    // detail() gives the bare file name without the sentence around it.
    EXPECT_EQ(AstroError::invalid_data("vsop87d.bin").detail(), "vsop87d.bin");
}

}  // namespace
}  // namespace qv::geo::astro
