#include "geo/projection/geocentric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "geo/projection/body.hpp"
#include "geo_test_values.hpp"

namespace qv::geo::projection {
namespace {

using testing::kNaN;


TEST(Wgs84Geodetic, PointsOnTheAxisHaveLongitudeZeroAndAPole) {
    const struct {
        double z;
        double lat;
        double height;
    } cases[] = {
        {0.0, 90.0, -6356752.314245179},        // the centre lies below the north pole
        {-0.0, 90.0, -6356752.314245179},
        {-7000000.0, -90.0, 643247.6857548207},
        {6356752.314245179, 90.0, 0.0},
    };
    for (const auto& c : cases) {
        const auto g = wgs84_ecef_to_geodetic(0.0, 0.0, c.z);
        ASSERT_TRUE(g) << c.z;
        EXPECT_EQ(g->lon, 0.0) << c.z;
        EXPECT_EQ(g->lat, c.lat) << c.z;
        EXPECT_EQ(g->height, c.height) << c.z;
    }
}

TEST(Wgs84Geodetic, RoundTripsOnBothSidesOfFortyFiveDegrees) {
    // The height comes from z above 45 degrees and from the distance to the
    // axis below; both branches must give the point back to rounding. One
    // unit in the last place of a coordinate near the Earth's radius is
    // 0.93 nm, and of a latitude near 60 degrees 0.79 nm on the ground, so
    // "rounding" is a few nanometres: angles are compared as distances on
    // the equator's circle, heights in metres.
    constexpr double kRounding = 5e-9;
    constexpr double kMetresPerDegree = 6378137.0 * 0.017453292519943295;
    for (double lat : {-89.999, -60.0, -45.000001, -44.999999, -10.0, 0.0, 0.5, 30.0, 44.9999999, 45.0, 45.0000001,
                       70.0, 89.99999}) {
        for (double lon : {-179.5, -20.0, 0.0, 135.0}) {
            for (double h : {-400.0, 0.0, 8848.0, 400000.0, 3.6e7}) {
                const auto xyz = wgs84_geodetic_to_ecef(lon, lat, h);
                ASSERT_TRUE(xyz);
                const auto back = wgs84_ecef_to_geodetic(xyz->x, xyz->y, xyz->z);
                ASSERT_TRUE(back);
                EXPECT_NEAR((back->lat - lat) * kMetresPerDegree, 0.0, kRounding) << lon << "," << lat << "," << h;
                EXPECT_NEAR((back->lon - lon) * kMetresPerDegree * std::cos(lat * 0.017453292519943295), 0.0, kRounding)
                    << lon << "," << lat << "," << h;
                EXPECT_NEAR(back->height, h, kRounding + 1e-15 * std::abs(h)) << lon << "," << lat << "," << h;
            }
        }
    }
}

TEST(Wgs84Geodetic, RefusesWhatIsOutOfRange) {
    const struct {
        double lon, lat, h;
        const char* message;
    } cases[] = {
        {0.0, 90.0000001, 0.0, "geodetic input out of range: lon=0, lat=90.0000001, h=0"},
        {10.5, kNaN, 0.0, "geodetic input out of range: lon=10.5, lat=NaN, h=0"},
        {INFINITY, 0.0, 0.0, "geodetic input out of range: lon=inf, lat=0, h=0"},
        {0.0, -1e-7, -INFINITY, "geodetic input out of range: lon=0, lat=-0.0000001, h=-inf"},
    };
    for (const auto& c : cases) {
        const auto r = wgs84_geodetic_to_ecef(c.lon, c.lat, c.h);
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().kind(), ProjError::Kind::Domain);
        EXPECT_EQ(r.error().message(), c.message);
    }
    const auto r = wgs84_ecef_to_geodetic(1.0, kNaN, 0.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "projection domain error: ECEF input must be finite");
    EXPECT_TRUE(wgs84_geodetic_to_ecef(0.0, 90.0, 0.0));
}

TEST(Planetocentric, PolesAndEquatorLieOnTheSurface) {
    const auto north = ecef_to_planetocentric(moon().semi_major_m, moon().flattening, 0.0, 0.0, 1737400.0);
    ASSERT_TRUE(north);
    EXPECT_EQ(north->lon, 0.0);
    EXPECT_EQ(north->lat, 90.0);
    EXPECT_NEAR(north->height, 0.0, 1e-9);

    const auto equator = ecef_to_planetocentric(mars().semi_major_m, mars().flattening, 3396190.0, 0.0, 0.0);
    ASSERT_TRUE(equator);
    EXPECT_EQ(equator->lon, 0.0);
    EXPECT_EQ(equator->lat, 0.0);
    EXPECT_EQ(equator->height, 0.0);

    const auto mars_pole = ecef_to_planetocentric(mars().semi_major_m, mars().flattening, 0.0, 0.0, -3376200.0);
    ASSERT_TRUE(mars_pole);
    EXPECT_EQ(mars_pole->lat, -90.0);
    EXPECT_NEAR(mars_pole->height, 0.0, 1e-6);
}

TEST(Planetocentric, HeightIsMeasuredAlongTheRadius) {
    // At 45 degrees on Mars the surface lies at R(45) = 1/sqrt(cos²/a² + sin²/b²)
    // from the centre, on the ray at 45 degrees, whatever the flattening.
    const double a = mars().semi_major_m;
    const double b = a * (1.0 - mars().flattening);
    const double r45 = 1.0 / std::sqrt(0.5 / (a * a) + 0.5 / (b * b));
    const auto surface = planetocentric_to_ecef(a, mars().flattening, 30.0, 45.0, 0.0);
    ASSERT_TRUE(surface);
    EXPECT_NEAR(std::hypot(surface->x, surface->y, surface->z), r45, 1e-6);
    EXPECT_NEAR(std::hypot(surface->x, surface->y), std::abs(surface->z), 1e-6);

    const auto raised = planetocentric_to_ecef(a, mars().flattening, 30.0, 45.0, 1000.0);
    ASSERT_TRUE(raised);
    EXPECT_NEAR(std::hypot(raised->x, raised->y, raised->z), r45 + 1000.0, 1e-6);

    const auto back = ecef_to_planetocentric(a, mars().flattening, raised->x, raised->y, raised->z);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->lon, 30.0, 1e-12);
    EXPECT_NEAR(back->lat, 45.0, 1e-12);
    EXPECT_NEAR(back->height, 1000.0, 1e-8);
}

TEST(Planetocentric, RefusesTheCentreAndOutOfRangeInput) {
    const auto centre = ecef_to_planetocentric(1737400.0, 0.0, 0.0, 0.0, 0.0);
    ASSERT_FALSE(centre);
    EXPECT_EQ(centre.error().display(), "projection domain error: body-fixed input must be finite and non-zero");
    EXPECT_FALSE(ecef_to_planetocentric(1737400.0, 0.0, INFINITY, 0.0, 0.0));

    for (double lat : {90.0000001, kNaN}) {
        const auto r = planetocentric_to_ecef(1737400.0, 0.0, 0.0, lat, 0.0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(),
                  "planetocentric input out of range: lon=0, lat=" + std::string(std::isnan(lat) ? "NaN" : "90.0000001") +
                      ", h=0");
    }
    EXPECT_FALSE(planetocentric_to_ecef(1737400.0, 0.0, 0.0, 0.0, kNaN));
}

}  // namespace
}  // namespace qv::geo::projection
