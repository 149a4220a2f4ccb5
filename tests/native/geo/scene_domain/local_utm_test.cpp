#include "geo/scene_domain/local_utm.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::geo::scene_domain {
namespace {

TEST(LocalUtm, ZonesSaturateAtTheEndsOfTheRange) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // An unbounded box has no centre longitude: NaN gives band 0, zone 1.
    const auto unbounded = estimate_local_utm(gis::Bounds{-inf, 0.0, inf, 1.0});
    ASSERT_TRUE(unbounded.ok());
    EXPECT_TRUE(std::isnan(unbounded.value().center_lon));
    EXPECT_EQ(unbounded.value().zone, 1u);
    EXPECT_EQ(unbounded.value().epsg, 32601u);
    // Longitudes beyond the date line still land in a zone that exists.
    EXPECT_EQ(estimate_local_utm(gis::Bounds{1e300, 0.0, inf, 1.0}).value().zone, 60u);
    EXPECT_EQ(estimate_local_utm(gis::Bounds{-inf, -1.0, -1e300, 0.0}).value().zone, 1u);
    EXPECT_EQ(estimate_local_utm(gis::Bounds{-inf, -1.0, -1e300, 0.0}).value().epsg, 32701u);
}

TEST(LocalUtm, ZoneBordersBelongToTheZoneEastOfThem) {
    for (int zone = 1; zone <= 60; ++zone) {
        const double west = -180.0 + 6.0 * (zone - 1);
        const auto on_border = estimate_local_utm(gis::Bounds{west - 0.5, 1.0, west + 0.5, 2.0});
        ASSERT_TRUE(on_border.ok());
        EXPECT_EQ(on_border.value().zone, static_cast<std::uint32_t>(zone)) << west;
    }
}

}  // namespace
}  // namespace qv::geo::scene_domain
