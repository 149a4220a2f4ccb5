#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "render/lighting/ephemeris.hpp"
#include "geo/solar/solar_position.hpp"
#include "support/spa_oracle.hpp"

namespace qv::render::lighting {
namespace {

// The lighting sun against the high-accuracy algorithm at the oracle's
// instants and places (whole seconds of UTC, no refraction on either side).
TEST(SunEphemeris, AgreesWithTheSolarPositionAlgorithm) {
    const auto rows = test::load_spa_oracle();
    ASSERT_EQ(rows.size(), 240u);
    double worst = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const auto whole_second = static_cast<unsigned>(row.utc_second);
        const SunPosition sun = ephemeris::sun_position(row.utc_year, row.utc_month, row.utc_day, row.utc_hour,
                                                        row.utc_minute, whole_second, row.time.latitude,
                                                        row.time.longitude);
        EXPECT_GE(sun.azimuth, 0.0) << "row " << i;
        EXPECT_LT(sun.azimuth, 360.0) << "row " << i;
        EXPECT_GE(sun.elevation, -90.0) << "row " << i;
        EXPECT_LE(sun.elevation, 90.0) << "row " << i;

        geo::solar::SolarTime t = row.time;
        t.year = row.utc_year;
        t.month = row.utc_month;
        t.day = row.utc_day;
        t.hour = row.utc_hour;
        t.minute = row.utc_minute;
        t.second = whole_second;
        t.tz_offset_hours = 0.0;
        const auto accurate = geo::solar::solar_position(t);
        ASSERT_TRUE(accurate.ok()) << accurate.error().message();
        const double apart =
            test::angle_between_deg(sun.azimuth, sun.elevation, accurate->azimuth_deg, accurate->true_elevation_deg);
        EXPECT_LT(apart, 0.05) << "row " << i;
        worst = std::max(worst, apart);
    }
    std::printf("worst separation from the solar position algorithm: %.4f deg\n", worst);
}

TEST(SunEphemeris, ClampsThePlaceInsteadOfFailing) {
    const auto at = [](double lat, double lon) { return ephemeris::sun_position(2024, 6, 21, 12, 0, 0, lat, lon); };
    const SunPosition pole = at(90.0, 10.0);
    const SunPosition beyond = at(95.0, 10.0);
    EXPECT_EQ(beyond.azimuth, pole.azimuth);
    EXPECT_EQ(beyond.elevation, pole.elevation);
    // At the pole in June the Sun circles at about the declination.
    EXPECT_NEAR(pole.elevation, 23.44, 0.05);
    const SunPosition date_line = at(10.0, 180.0);
    const SunPosition past = at(10.0, 250.0);
    EXPECT_EQ(past.azimuth, date_line.azimuth);
    EXPECT_EQ(past.elevation, date_line.elevation);
}

TEST(SunEphemeris, NoonAtTheSubsolarPointIsOverhead) {
    // 2024-03-20 around 03:06 UTC is the equinox; at 12:00 UTC the Sun is
    // near the zenith on the equator at about longitude 0 (the equation of
    // time moves it by under 2 degrees).
    const SunPosition sun = ephemeris::sun_position(2024, 3, 20, 12, 0, 0, 0.0, 0.0);
    EXPECT_GT(sun.elevation, 87.5);
}

}  // namespace
}  // namespace qv::render::lighting
