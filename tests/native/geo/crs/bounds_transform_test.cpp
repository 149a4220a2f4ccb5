/*
 * Checks how a box is carried from one CRS to another by transforming points sampled along its
 * edges and taking their envelope. Specifications come from parsed, and refusals are compared as
 * whole texts through outcome. transform_point supplies the reference coordinates, so the box code
 * is held to the point code. Equivalent CRSs are settled before the sample count is judged.
 */
#include "geo/crs/bounds_transform.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "geo/crs/point_transform.hpp"
#include "crs_test_values.hpp"

namespace qv::geo::crs {
namespace {

using testing::kWgs84GeographicWkt;
using testing::outcome;
using testing::parsed;

TEST(TransformBounds, EquivalentCrsReturnTheBoundsUnchecked) {
    // Left exceeds right and bottom exceeds top, and a densify of 0 is refused between differing
    // CRSs. Getting this box back untouched shows that the equivalence shortcut comes before both
    // checks.
    const gis::Bounds reversed{10.0, 50.0, -10.0, 40.0};
    for (const std::uint32_t densify : {0u, 21u}) {
        const auto got = transform_bounds_densified(reversed, parsed("EPSG:4326"), parsed(kWgs84GeographicWkt), densify);
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(*got, reversed);
    }
}

TEST(TransformBounds, DensifyMustBeAtLeastOne) {
    EXPECT_EQ(outcome(transform_bounds_densified({-10.0, 40.0, 10.0, 50.0}, parsed("EPSG:4326"), parsed("EPSG:3857"), 0)),
              "InvalidArgument: invalid_argument: transform_bounds densify must be at least 1");
}

TEST(TransformBounds, DensifyIsCappedBeforeAnyWork) {
    const gis::Bounds box{12.0, 40.0, 18.0, 55.0};
    struct Case {
        std::uint32_t densify;
        bool refused;
    };
    // The limit itself passes and one more is refused. The expected message spells out 100000, so
    // a change to kMaxBoundsDensify must change that text too.
    for (const Case& c : {Case{1, false}, Case{kMaxBoundsDensify, false}, Case{kMaxBoundsDensify + 1, true},
                          Case{UINT32_MAX, true}}) {
        const auto got = transform_bounds_densified(box, parsed("EPSG:4326"), parsed("EPSG:3857"), c.densify);
        if (c.refused) {
            EXPECT_EQ(outcome(got), "InvalidArgument: invalid_argument: transform_bounds densify must be at most 100000")
                << c.densify;
        } else {
            EXPECT_TRUE(got) << c.densify << ": " << got.error().display();
        }
    }
    // Equivalent CRSs transform nothing, so no count is too large.
    const auto same = transform_bounds_densified(box, parsed("EPSG:4326"), parsed(kWgs84GeographicWkt), UINT32_MAX);
    ASSERT_TRUE(same) << same.error().display();
    EXPECT_EQ(*same, box);
}

TEST(TransformBounds, OneStepTransformsTheCorners) {
    const CrsSpec from = parsed("EPSG:4326");
    const CrsSpec to = parsed("EPSG:3857");
    const auto got = transform_bounds_densified({-10.0, 40.0, 10.0, 50.0}, from, to, 1);
    ASSERT_TRUE(got) << got.error().display();
    const Point2 lower_left = transform_point(from, to, -10.0, 40.0).value();
    const Point2 upper_right = transform_point(from, to, 10.0, 50.0).value();
    // In Mercator x depends on longitude alone and y on latitude alone, so two opposite corners
    // give the whole envelope. The comparison is exact, with no tolerance.
    EXPECT_EQ(*got, (gis::Bounds{lower_left.x, lower_left.y, upper_right.x, upper_right.y}));
}

TEST(TransformBounds, SamplesCoverCurvedEdges) {
    // In a transverse Mercator grid a line of constant northing bends
    // towards the equator away from the central meridian: the top edge is
    // farthest north in its middle, which the corners miss.
    const gis::Bounds utm{300000.0, 5000000.0, 700000.0, 5500000.0};
    const CrsSpec from = parsed("EPSG:32633");
    const CrsSpec to = parsed("EPSG:4326");
    const auto corners = transform_bounds_densified(utm, from, to, 1);
    // Twenty steps over 400000 m put a sample every 20000 m, and the tenth lands on easting
    // 500000, the central meridian. An odd count would miss that peak and break the 1e-12 check
    // below.
    const auto dense = transform_bounds_densified(utm, from, to, 20);
    ASSERT_TRUE(corners && dense);
    EXPECT_GT(dense->top, corners->top + 0.01);
    EXPECT_NEAR(dense->top, transform_point(from, to, 500000.0, 5500000.0).value().y, 1e-12);
    // The corners are among the dense samples too, so sampling more can widen the envelope but not
    // shrink it.
    EXPECT_LE(dense->left, corners->left);
    EXPECT_GE(dense->right, corners->right);
    EXPECT_LE(dense->bottom, corners->bottom);
}

TEST(TransformBounds, TheFirstFailingSampleEndsIt) {
    // The top edge at 89 degrees lies beyond the Web Mercator limit; the point error comes back as
    // it is, with no partial envelope.
    EXPECT_EQ(outcome(transform_bounds_densified({-10.0, 80.0, 10.0, 89.0}, parsed("EPSG:4326"), parsed("EPSG:3857"), 4)),
              "InvalidBounds: invalid_latitude_range: Web Mercator supports latitudes within +/-85.05112878");
    EXPECT_EQ(outcome(transform_bounds_densified({0.0, 0.0, 1.0, 1.0}, parsed("IAU:30100"), parsed("EPSG:4326"), 4)),
              "InvalidCrs: body mismatch: Moon planetary CRS cannot transform to an Earth EPSG CRS");
}

TEST(TransformBounds, TheEnvelopeMustBeAProperBox) {
    // Left equals right here, so a box of zero width is refused with the same message as a
    // reversed one.
    EXPECT_EQ(outcome(transform_bounds_densified({10.0, 40.0, 10.0, 50.0}, parsed("EPSG:4326"), parsed("EPSG:3857"), 3)),
              "InvalidBounds: bounds order must be (left, bottom, right, top)");
}

}  // namespace
}  // namespace qv::geo::crs
