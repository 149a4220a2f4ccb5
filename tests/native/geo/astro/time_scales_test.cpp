/*
 * Follows a UTC instant through the time scales: leap seconds lead to Terrestrial Time, and the ΔT
 * fit leads from there to UT1. The first tests use the embedded tables and check known instants,
 * the dates where rows change and the joins between fit segments. The last ones give short texts
 * to the two table parsers, where a single bad line must fail the whole table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "geo/astro/delta_t_fit.hpp"
#include "geo/astro/leap_seconds.hpp"
#include "geo/astro/time_scales.hpp"

namespace qv::geo::astro {
namespace {

// Builds an instant from plain ints and throws if it is refused, so a mistyped date ends the test
// with the library's message.
UtcDateTime utc(std::int32_t y, int mo, int d, int h, int mi, double s) {
    auto r = UtcDateTime::create(y, static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d),
                                 static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi), s);
    if (!r) throw std::runtime_error(r.error().message());
    return *r;
}

TEST(TimeScales, JulianDayInTerrestrialTime) {
    const auto j2000 = time::julian_day_tt(utc(2000, 1, 1, 12, 0, 0.0));
    ASSERT_TRUE(j2000);
    // 64.184 s is the 32 s by which TAI led UTC in 2000 plus the fixed 32.184 s from TAI to TT.
    EXPECT_EQ(*j2000, 2451545.0 + 64.184 / 86400.0);
    EXPECT_DOUBLE_EQ(*j2000, 2451545.0007428704);
}

TEST(TimeScales, AnInsertedLeapSecondKeepsTerrestrialTimeRising) {
    const double before = time::julian_day_tt(utc(2016, 12, 31, 23, 59, 59.0)).value();
    const double leap = time::julian_day_tt(utc(2016, 12, 31, 23, 59, 60.5)).value();
    const double after = time::julian_day_tt(utc(2017, 1, 1, 0, 0, 0.0)).value();
    const double midnight = time::julian_day_at_midnight(utc(2016, 12, 31, 0, 0, 0.0));
    // 23:59:60.5 is 86400.5 s into the day. Adding the 36 s still in force and 32.184 s gives
    // 86468.684 s, counted from the midnight that began the day and not from the next one.
    EXPECT_EQ(leap, midnight + 86468.684 / 86400.0);
    EXPECT_LT(before, leap);
    EXPECT_LT(leap, after);
    // 23:59:59 still counts 36 s, the next day 37 s: one second of UTC
    // between them and two of TT, half a second after the leap instant.
    EXPECT_NEAR((after - before) * 86400.0, 2.0, 1e-4);
    // A double near 2.45 million days resolves steps of about 40 µs, so a difference of two Julian
    // days cannot be held much closer than 1e-4 s.
    EXPECT_NEAR((after - leap) * 86400.0, 0.5, 1e-4);
}

TEST(TimeScales, LeapSecondOffsetsFollowTheTableDates) {
    const auto table = time::leap_seconds();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 6u);
    EXPECT_EQ((*table)[0].year, 2000);
    EXPECT_EQ((*table)[5].tai_minus_utc, 37.0);
    // A row takes effect at the start of its own date and holds until the next row; the last one
    // holds with no end, hence 37 in 2050.
    EXPECT_EQ(time::tai_minus_utc(*table, 2016, 12, 31).value(), 36.0);
    EXPECT_EQ(time::tai_minus_utc(*table, 2017, 1, 1).value(), 37.0);
    EXPECT_EQ(time::tai_minus_utc(*table, 2050, 12, 31).value(), 37.0);
    EXPECT_EQ(time::tai_minus_utc(*table, 2012, 6, 30).value(), 34.0);
    EXPECT_EQ(time::tai_minus_utc(*table, 2012, 7, 1).value(), 35.0);
    // Before the first row there is no offset to give.
    const auto early = time::tai_minus_utc(*table, 1999, 12, 31);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().message(), "invalid committed astronomical data: leap_seconds.dat");
    // An empty table has no row to apply and gives an error, not an offset of zero.
    EXPECT_FALSE(time::tai_minus_utc({}, 2020, 1, 1));
}

TEST(TimeScales, DeltaTAtTheFixedNodes) {
    EXPECT_NEAR(time::delta_t_seconds(utc(2000, 1, 1, 0, 0, 0.0)).value(), 63.82837, 1e-9);
    EXPECT_NEAR(time::delta_t_seconds(utc(2016, 1, 1, 0, 0, 0.0)).value(), 68.10257, 1e-9);
    EXPECT_NEAR(time::delta_t_seconds(utc(2026, 10, 1, 0, 0, 0.0)).value(), 69.16275, 1e-9);
    // From the last measured node on, the fit is held.
    for (const UtcDateTime& u : {utc(2026, 11, 1, 0, 0, 0.0), utc(2027, 3, 15, 6, 0, 0.0),
                                 utc(2040, 7, 4, 12, 30, 0.0), utc(2050, 12, 31, 23, 59, 59.999)}) {
        EXPECT_NEAR(time::delta_t_seconds(u).value(), 69.1712, 1e-9);
    }
    // Between nodes the fit is a straight line: halfway through January
    // 2000 it has risen by half of the month's step.
    const double mid = time::delta_t_seconds(utc(2000, 1, 16, 12, 0, 0.0)).value();
    // 0.32078129 is the slope in seconds per year. After 15.5 of the 366 days it has added about
    // 0.0136 s, giving 63.84196.
    EXPECT_NEAR(mid, 63.82837 + 0.32078129 * 15.5 / 366.0, 1e-9);
}

TEST(TimeScales, DeltaTFitCoversEveryMonthAndStaysContinuous) {
    const auto fit = time::delta_t_fit();
    ASSERT_TRUE(fit);
    // Twelve monthly segments for each of the 51 years from 2000 through 2050.
    ASSERT_EQ(fit->size(), 612u);
    EXPECT_EQ(fit->front().start_year, 2000.0);
    EXPECT_EQ(fit->back().end_year, 2051.0);
    // February starts 31 days into a leap year: 2000 + 31 / 366.
    EXPECT_NEAR((*fit)[1].start_year, 2000.084699453552, 1e-12);
    for (std::size_t i = 0; i + 1 < fit->size(); ++i) {
        const PolynomialFit& a = (*fit)[i];
        const PolynomialFit& b = (*fit)[i + 1];
        // The ends must match exactly, since a gap of even one rounding step would leave a sliver
        // of time that belongs to no segment.
        ASSERT_EQ(a.end_year, b.start_year) << "segment " << i;
        ASSERT_EQ(a.coefficients.size(), 2u);
        // Evaluates the line at its own end. The next segment's constant term is its value at its
        // origin year, so comparing the two relies on each origin lying at the segment's start.
        const double reached = a.coefficients[0] + a.coefficients[1] * (a.end_year - a.origin_year);
        // The fixed January 2000 and 2016 rows step by about 0.15 ms.
        EXPECT_NEAR(reached, b.coefficients[0], 2e-4) << "segment " << i;
        EXPECT_GT(b.coefficients[0], 63.0);
        EXPECT_LT(b.coefficients[0], 70.0);
    }
}

TEST(TimeScales, DecimalYearCountsDaysOfTheYear) {
    EXPECT_EQ(time::decimal_year(utc(2000, 2, 1, 0, 0, 0.0)), 2000.0 + 31.0 / 366.0);
    // The 181 days of January to June plus July 1 make 182 full days, and noon adds a half: 182.5
    // / 365 puts this instant exactly at 2001.5.
    EXPECT_EQ(time::decimal_year(utc(2001, 7, 2, 12, 0, 0.0)), 2001.0 + (182.0 + 0.5) / 365.0);
}

TEST(TimeScales, UniversalTimeTrailsTerrestrialTimeByDeltaT) {
    const UtcDateTime u = utc(2024, 6, 21, 18, 30, 15.25);
    const double tt = time::julian_day_tt(u).value();
    const double dt = time::delta_t_seconds(u).value();
    EXPECT_EQ(time::julian_day_ut1(u).value(), tt - dt / 86400.0);
}

TEST(TimeScales, FirstUseFromManyThreadsParsesOnce) {
    // The cached tables hand every thread the same rows.
    std::vector<const LeapSecond*> leap(8);
    std::vector<const PolynomialFit*> fit(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of the two vectors, which are sized beforehand, so no
    // lock is needed; the slots are read after the joins.
    for (std::size_t i = 0; i < leap.size(); ++i) {
        threads.emplace_back([&, i] {
            leap[i] = time::leap_seconds().value().data();
            fit[i] = time::delta_t_fit().value().data();
        });
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 1; i < leap.size(); ++i) {
        // Equal addresses, not just equal contents, show that the threads share one parsed table.
        EXPECT_EQ(leap[i], leap[0]);
        EXPECT_EQ(fit[i], fit[0]);
    }
}

TEST(LeapSecondTable, ParsesTheLineRules) {
    // One text holds many permitted forms: an indented comment, CRLF endings, blank lines, plus
    // signs, tabs, repeated spaces, a negative year, an exponent and a last line without a
    // newline.
    const auto rows = time::parse_leap_seconds(
        "  # comment\r\n\n \t \n+2000 +1 1 32\r\n2006\t1  1 33.5\n-12 3 4 1e1");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].year, 2000);
    EXPECT_EQ((*rows)[0].month, 1);
    EXPECT_EQ((*rows)[1].tai_minus_utc, 33.5);
    EXPECT_EQ((*rows)[2].year, -12);
    EXPECT_EQ((*rows)[2].tai_minus_utc, 10.0);
}

TEST(LeapSecondTable, AnyBadLineFailsTheWholeTable) {
    // A number takes one sign at most, and the month takes no minus. 256 does not fit a byte and
    // must be refused, not wrapped to 0. In the two-line text a good first row does not save the
    // table.
    for (const char* text : {"2000 1 1", "2000 1 1 32 extra", "2000 -1 1 32", "2000 1 256 32", "2000 1 1 x",
                             "2000.5 1 1 32", "2000 1 1 32\n2006 1 1", "++2000 1 1 32", "2000 1 1 +-3"}) {
        const auto rows = time::parse_leap_seconds(text);
        ASSERT_FALSE(rows) << text;
        EXPECT_EQ(rows.error(), AstroError::invalid_data("leap_seconds.dat")) << text;
    }
}

TEST(DeltaTFitTable, ParsesSegmentsOfAnyDegree) {
    // A line gives the start, end and origin years, then one or more coefficients from the lowest
    // power up. The first segment is therefore a constant and the second a quadratic.
    const auto fit = time::parse_delta_t_fit("# header\n2000 2001 2000 60\n2001 2002 2001 1 2 3\n");
    ASSERT_TRUE(fit);
    ASSERT_EQ(fit->size(), 2u);
    EXPECT_EQ((*fit)[0].coefficients, std::vector<double>{60.0});
    // 1 + 2x + 3x² at x = 0.5, and the last segment takes its own end.
    EXPECT_EQ(time::evaluate_delta_t(*fit, 2001.5).value(), 2.75);
    // At x = 1 the sum is 1 + 2 + 3.
    EXPECT_EQ(time::evaluate_delta_t(*fit, 2002.0).value(), 6.0);
    EXPECT_EQ(time::evaluate_delta_t(*fit, 2000.999).value(), 60.0);
    EXPECT_EQ(time::evaluate_delta_t(*fit, 1999.9).error(), AstroError::invalid_data("delta_t_fit.dat"));
    EXPECT_EQ(time::evaluate_delta_t(*fit, 2002.1).error(), AstroError::invalid_data("delta_t_fit.dat"));
    EXPECT_FALSE(time::evaluate_delta_t({}, 2020.0));
}

TEST(DeltaTFitTable, AnyBadLineFailsTheWholeTable) {
    // Three years with no coefficient after them describe no curve, so the shortest valid line has
    // four numbers.
    for (const char* text : {"2000 2001 2000", "2000 2001 2000 x", "2000 2001 2000 1\n2001 2002"}) {
        const auto fit = time::parse_delta_t_fit(text);
        ASSERT_FALSE(fit) << text;
        EXPECT_EQ(fit.error().message(), "invalid committed astronomical data: delta_t_fit.dat") << text;
    }
}

}  // namespace
}  // namespace qv::geo::astro
