/*
 * Exercises solar_position() as a black box: each test fills a SolarTime, calls the function once
 * per sample and checks the returned angles or the returned error. Most tests start from one
 * shared valid case and change only the fields under study, so a failure points at those fields.
 * The checks go from one printed reference result, through input validation, refraction and the
 * equation of time, to a table of independently computed rows. A result is read through -> only
 * after ok() has been asserted, since the error branch carries no angles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "geo/solar/solar_position.hpp"
#include "support/spa_oracle.hpp"

namespace qv::geo::solar {
namespace {

// The published reference case: Golden, Colorado, 17 October 2003.
SolarTime reference_case() {
    // The clock fields are local civil time and the offset is hours east of Greenwich, so 12:30:30
    // at -7 means 19:30:30 universal time. Every field is set to a valid value because the
    // validation test breaks one or two at a time and expects the rest to pass.
    SolarTime t;
    t.year = 2003;
    t.month = 10;
    t.day = 17;
    t.hour = 12;
    t.minute = 30;
    t.second = 30.0;
    t.tz_offset_hours = -7.0;
    t.delta_t_seconds = 67.0;
    t.latitude = 39.742476;
    t.longitude = -105.1786;
    t.elevation_m = 1830.14;
    t.pressure_mbar = 820.0;
    t.temperature_c = 11.0;
    return t;
}

// Pins the whole calculation to one known answer. Each tolerance is half a unit of the last
// decimal given, so the result must round to the same printed number.
TEST(SolarPosition, PublishedReferenceCaseToThePrintedDecimals) {
    const auto result = solar_position(reference_case());
    // ASSERT rather than EXPECT: the lines below dereference the result, so the test has to stop
    // here on an error and show its message.
    ASSERT_TRUE(result.ok()) << result.error().message();
    // Half a unit of the last printed decimal.
    EXPECT_NEAR(result->zenith_deg, 50.11162, 0.5e-5);
    EXPECT_NEAR(result->azimuth_deg, 194.34024, 0.5e-5);
    EXPECT_NEAR(result->true_elevation_deg, 39.87205, 0.5e-5);
    // The distance is given to seven decimals, not five, hence the tighter 0.5e-7.
    EXPECT_NEAR(result->distance_au, 0.9965423, 0.5e-7);
    EXPECT_NEAR(result->equation_of_time_min, 14.64151, 0.5e-5);
    // The zenith angle goes with the apparent elevation, which includes refraction, not with the
    // true one. Here 90 - 50.11162 is 39.88838, about 0.0163 degrees above the true elevation of
    // 39.87205.
    EXPECT_DOUBLE_EQ(result->zenith_deg, 90.0 - result->apparent_elevation_deg);
}

// One row of the validation table: a change applied to a fresh valid case, and the exact error
// text it must cause. The message is a borrowed pointer, so the text it points to must live as
// long as the table.
struct ValidationCase {
    const char* label;
    // std::function rather than a plain function pointer, because some rows capture the local nan
    // or inf.
    std::function<void(SolarTime&)> change;
    const char* message;  // empty: accepted
};

// Checks both sides of the limits and the order of the checks. Rows with two bad fields fix which
// message wins: the year is reported before the latitude, and the latitude before the pressure.
TEST(SolarPosition, ValidationAcceptsTheBoundsAndNamesTheFirstFailure) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Rows keep civil.c_str(), so this string must stay alive and unchanged until the loop has
    // finished.
    const std::string civil = "invalid civil date/time";
    // Limits are tried on the value itself and just past it: year 6000 passes and 6001 fails, an
    // offset of 18 passes and 18.25 fails. The leap days follow the Gregorian rule in early years
    // as well: 1600 and 2000 divide by 400 and have a 29 February, 1500 and 1900 do not. NaN rows
    // matter because NaN makes every ordered comparison false, so a check written only as "too
    // small or too large" would let it through.
    const ValidationCase cases[] = {
        {"year -2000", [](SolarTime& t) { t.year = -2000; }, ""},
        {"year 6000", [](SolarTime& t) { t.year = 6000; }, ""},
        {"year -2001", [](SolarTime& t) { t.year = -2001; }, "year must be in [-2000, 6000]"},
        {"year 6001", [](SolarTime& t) { t.year = 6001; }, "year must be in [-2000, 6000]"},
        {"1900-02-29", [](SolarTime& t) { t.year = 1900; t.month = 2; t.day = 29; }, civil.c_str()},
        {"2000-02-29", [](SolarTime& t) { t.year = 2000; t.month = 2; t.day = 29; }, ""},
        {"1500-02-29 (Gregorian rule)", [](SolarTime& t) { t.year = 1500; t.month = 2; t.day = 29; }, civil.c_str()},
        {"1600-02-29", [](SolarTime& t) { t.year = 1600; t.month = 2; t.day = 29; }, ""},
        {"April 31", [](SolarTime& t) { t.month = 4; t.day = 31; }, civil.c_str()},
        {"day 0", [](SolarTime& t) { t.day = 0; }, civil.c_str()},
        {"month 0", [](SolarTime& t) { t.month = 0; }, civil.c_str()},
        {"month 13", [](SolarTime& t) { t.month = 13; }, civil.c_str()},
        {"hour 24", [](SolarTime& t) { t.hour = 24; }, civil.c_str()},
        {"minute 60", [](SolarTime& t) { t.minute = 60; }, civil.c_str()},
        {"second 60 (leap second)", [](SolarTime& t) { t.second = 60.0; }, civil.c_str()},
        {"second 59.999", [](SolarTime& t) { t.second = 59.999; }, ""},
        {"second -0.001", [](SolarTime& t) { t.second = -0.001; }, civil.c_str()},
        {"second NaN", [nan](SolarTime& t) { t.second = nan; }, civil.c_str()},
        {"latitude 91", [](SolarTime& t) { t.latitude = 91.0; }, "latitude must be finite and in [-90, 90]"},
        {"latitude NaN", [nan](SolarTime& t) { t.latitude = nan; }, "latitude must be finite and in [-90, 90]"},
        {"latitude -90", [](SolarTime& t) { t.latitude = -90.0; }, ""},
        {"longitude 180.5", [](SolarTime& t) { t.longitude = 180.5; }, "longitude must be finite and in [-180, 180]"},
        {"tz -18", [](SolarTime& t) { t.tz_offset_hours = -18.0; }, ""},
        {"tz 18", [](SolarTime& t) { t.tz_offset_hours = 18.0; }, ""},
        {"tz 18.25", [](SolarTime& t) { t.tz_offset_hours = 18.25; }, "tz_offset_hours must be finite and in [-18, 18]"},
        {"delta T infinite", [inf](SolarTime& t) { t.delta_t_seconds = inf; },
         "delta_t_seconds and elevation_m must be finite"},
        {"elevation NaN", [nan](SolarTime& t) { t.elevation_m = nan; }, "delta_t_seconds and elevation_m must be finite"},
        {"elevation -420", [](SolarTime& t) { t.elevation_m = -420.0; }, ""},
        {"elevation 0", [](SolarTime& t) { t.elevation_m = 0.0; }, ""},
        {"pressure 0", [](SolarTime& t) { t.pressure_mbar = 0.0; }, "pressure_mbar must be finite and positive"},
        {"pressure NaN", [nan](SolarTime& t) { t.pressure_mbar = nan; }, "pressure_mbar must be finite and positive"},
        {"temperature -273.15", [](SolarTime& t) { t.temperature_c = -273.15; },
         "temperature_c must be above absolute zero"},
        // The refraction model's own zero: 273 + temperature must stay positive.
        {"temperature -273", [](SolarTime& t) { t.temperature_c = -273.0; }, "temperature_c must be above absolute zero"},
        {"temperature -272.9", [](SolarTime& t) { t.temperature_c = -272.9; }, ""},
        {"year and latitude both wrong", [](SolarTime& t) { t.year = -2001; t.latitude = 91.0; },
         "year must be in [-2000, 6000]"},
        {"latitude and pressure both wrong", [](SolarTime& t) { t.latitude = 91.0; t.pressure_mbar = -1.0; },
         "latitude must be finite and in [-90, 90]"},
    };
    for (const auto& c : cases) {
        // A new copy for each row, so that one row's bad field cannot leak into the next.
        SolarTime t = reference_case();
        c.change(t);
        const auto result = solar_position(t);
        // An empty message selects the accepting branch; any other text selects the refusing one.
        if (std::string(c.message).empty()) {
            ASSERT_TRUE(result.ok()) << c.label << ": " << result.error().message();
            // For accepted extremes the exact angles are not known here, so only their sanity is
            // checked: finite, and an azimuth in the half-open range [0, 360), where north is 0
            // and not 360.
            EXPECT_TRUE(std::isfinite(result->zenith_deg) && std::isfinite(result->azimuth_deg)) << c.label;
            EXPECT_GE(result->azimuth_deg, 0.0) << c.label;
            EXPECT_LT(result->azimuth_deg, 360.0) << c.label;
        } else {
            ASSERT_FALSE(result.ok()) << c.label;
            EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument) << c.label;
            // The whole text is compared, so rewording an error message in the library means
            // changing this table too.
            EXPECT_EQ(result.error().message(), c.message) << c.label;
        }
    }
}

// Follows the Sun through a whole day and checks where the refraction correction switches off. The
// threshold lies below the horizon, so a Sun at -0.5 degrees is still lifted while one at -1
// degree is not.
TEST(SolarPosition, NoRefractionBelowTheSunsRadiusUnderTheHorizon) {
    int below = 0;
    int refracted = 0;
    SolarTime t = reference_case();
    for (unsigned minute = 0; minute < 24 * 60; minute += 5) {
        // The counter is minutes since midnight: 725 gives 12:05. The seconds stay at 30 from the
        // reference case, and the five-minute step gives 288 samples.
        t.hour = minute / 60;
        t.minute = minute % 60;
        const auto r = solar_position(t);
        ASSERT_TRUE(r.ok());
        if (r->true_elevation_deg < -0.83337) {
            // Exact equality is intended: below the threshold nothing at all may be added to the
            // true elevation.
            EXPECT_EQ(r->apparent_elevation_deg, r->true_elevation_deg);
            ++below;
        } else {
            EXPECT_GT(r->apparent_elevation_deg, r->true_elevation_deg);
            ++refracted;
        }
    }
    // Both counts must be positive, otherwise one of the two branches above would have passed
    // without checking anything.
    EXPECT_GT(below, 0);
    EXPECT_GT(refracted, 0);
}

TEST(SolarPosition, EquationOfTimeNeverExceedsTwentyMinutes) {
    // Every day of two centuries at noon: the wrapped value stays within the
    // physical range, both signs occur, and nothing comes out near +-1440.
    SolarTime t = reference_case();
    t.hour = 12;
    t.minute = 0;
    t.second = 0.0;
    // Start values far outside any plausible result, so the first sample replaces both.
    double lowest = 1e9;
    double highest = -1e9;
    // The list ends with -2000 and 6000, the first and last years the validation accepts.
    for (int year : {1900, 1950, 2000, 2024, 2100, -2000, 6000}) {
        for (unsigned month = 1; month <= 12; ++month) {
            // Days 1, 4, ... 28 give ten dates a month, 840 samples over the seven years. Stopping
            // at 28 keeps every date valid in February without a month-length table.
            for (unsigned day = 1; day <= 28; day += 3) {
                t.year = year;
                t.month = month;
                t.day = day;
                const auto r = solar_position(t);
                ASSERT_TRUE(r.ok());
                lowest = std::min(lowest, r->equation_of_time_min);
                highest = std::max(highest, r->equation_of_time_min);
            }
        }
    }
    // The outer limits, 20 and -25, catch a value that was not wrapped, which would be off by a
    // day of 1440 minutes. The inner limits, above 10 and below -10, prove that both signs
    // occurred, so a function that returns a constant zero fails.
    EXPECT_LE(highest, 20.0);
    EXPECT_GT(highest, 10.0);
    EXPECT_LT(lowest, -10.0);
    EXPECT_GT(lowest, -25.0);
}

// Compares each row with two independent references of different strictness: 1e-6 degrees against
// the same algorithm, 0.005 degrees (18 arcseconds) against a different solar theory.
TEST(SolarPosition, AgreesWithTheOracleTable) {
    const auto rows = test::load_spa_oracle();
    // Without the exact count an empty or shortened table would let the loop pass with little or
    // nothing checked.
    ASSERT_EQ(rows.size(), 240u);
    double worst_pvlib = 0.0;
    double worst_astropy = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const auto r = solar_position(row.time);
        ASSERT_TRUE(r.ok()) << "row " << i << ": " << r.error().message();
        // The same algorithm evaluated independently.
        EXPECT_NEAR(r->zenith_deg, row.pvlib_zenith_deg, 1e-6) << "row " << i;
        EXPECT_NEAR(r->azimuth_deg, row.pvlib_azimuth_deg, 1e-6) << "row " << i;
        EXPECT_NEAR(r->true_elevation_deg, row.pvlib_true_elevation_deg, 1e-6) << "row " << i;
        EXPECT_NEAR(r->equation_of_time_min, row.pvlib_equation_of_time_min, 1e-6) << "row " << i;
        worst_pvlib = std::max({worst_pvlib, std::abs(r->zenith_deg - row.pvlib_zenith_deg),
                                std::abs(r->azimuth_deg - row.pvlib_azimuth_deg)});
        // A different theory of the Sun: the topocentric direction.
        const double apart = test::angle_between_deg(r->azimuth_deg, r->true_elevation_deg, row.astropy_azimuth_deg,
                                                     row.astropy_true_elevation_deg);
        // One angle between two directions on the sky replaces separate azimuth and elevation
        // limits. Near the zenith a large azimuth difference can mean a tiny real separation,
        // which this measure handles correctly.
        EXPECT_LT(apart, 0.005) << "row " << i;
        worst_astropy = std::max(worst_astropy, apart);
    }
    // The worst values are printed for information, to show how much margin is left; the limits
    // inside the loop decide the outcome.
    std::printf("worst pvlib difference %.3g deg, worst astropy separation %.3g deg\n", worst_pvlib, worst_astropy);
}

}  // namespace
}  // namespace qv::geo::solar
