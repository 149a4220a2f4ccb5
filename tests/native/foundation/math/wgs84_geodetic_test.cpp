/*
 * Checks wgs84_geodetic_to_ecef, which takes longitude and latitude in degrees and then the
 * height, at two known points and on refused input.
 */
#include "foundation/math/wgs84_geodetic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::foundation::math {
namespace {

TEST(Wgs84Geodetic, EquatorAndPole) {
    const auto equator = wgs84_geodetic_to_ecef(0.0, 0.0, 0.0);
    ASSERT_TRUE(equator.ok());
    EXPECT_EQ(equator.value(), (DVec3{6378137.0, 0.0, 0.0}));
    const auto pole = wgs84_geodetic_to_ecef(0.0, 90.0, 0.0);
    ASSERT_TRUE(pole.ok());
    // The cosine of 90 degrees in radians rounds to about 6e-17, which times the radius leaves x
    // near 4e-10 instead of zero.
    EXPECT_LT(std::fabs(pole.value().x), 1e-9);
    EXPECT_EQ(pole.value().z, 6356752.314245179);
}

TEST(Wgs84Geodetic, RefusesWhatIsOutOfRange) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(wgs84_geodetic_to_ecef(0.0, 0.0, inf).error(), "geodetic input out of range: lon=0, lat=0, h=inf");
    EXPECT_EQ(wgs84_geodetic_to_ecef(1.5, 90.5, 2.0).error(), "geodetic input out of range: lon=1.5, lat=90.5, h=2");
    // NaN compares false with any bound, so it needs its own case.
    EXPECT_FALSE(wgs84_geodetic_to_ecef(std::nan(""), 0.0, 0.0).ok());
}

}  // namespace
}  // namespace qv::foundation::math
