#include "geo/projection/transverse_mercator.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "geo/projection/epsg_projections.hpp"

namespace qv::geo::projection {
namespace {

TEST(TransverseMercatorTest, TheCentralMeridianIsMappedAtTrueLength) {
    // The dimensionless northing of a latitude on the central meridian is
    // its rectifying latitude: 0 at the equator, π/2 at the pole, and the
    // northing of the pole is the quarter meridian (WGS 84: 10001965.7293 m).
    EXPECT_EQ(TransverseMercator::xi_of_meridian(kWgs84Flattening, 15.0, 0.0), 0.0);
    EXPECT_NEAR(TransverseMercator::xi_of_meridian(kWgs84Flattening, 15.0, 90.0), std::numbers::pi / 2.0, 1e-15);
    EXPECT_NEAR(TransverseMercator::xi_of_meridian(kWgs84Flattening, 15.0, -90.0), -std::numbers::pi / 2.0, 1e-15);

    const TransverseMercator tm{{kWgs84SemiMajor, kWgs84Flattening}, 0.0, 15.0, 1.0, 0.0, 0.0};
    const auto pole = tm.forward(15.0, 90.0);
    ASSERT_TRUE(pole);
    EXPECT_NEAR(pole->x, 0.0, 1e-9);
    EXPECT_NEAR(pole->y, 10001965.7293, 1e-3);

    // With the origin at the pole, the pole's northing is the false northing.
    const TransverseMercator polar_origin{{kWgs84SemiMajor, kWgs84Flattening}, 90.0, 15.0, 1.0, 0.0, 123.0};
    const auto origin = polar_origin.forward(15.0, 90.0);
    ASSERT_TRUE(origin);
    EXPECT_NEAR(origin->y, 123.0, 1e-6);
}

}  // namespace
}  // namespace qv::geo::projection
