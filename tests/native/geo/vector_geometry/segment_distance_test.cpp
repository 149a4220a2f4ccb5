#include "geo/vector_geometry/segment_distance.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::geo::vector_geometry {
// Named: the tests of this folder share one translation unit.
namespace segment_distance_cases {

using vector::geometry::Coord;

TEST(SegmentDistance, APointAtTheToleranceIsNotFartherWhereRoundingSaysItIs) {
    // (3, 7) is exactly 1 from the chord (7, 0)-(1, 8) (cross product 10 over
    // length 10), but the rounded foot of the perpendicular puts it a little
    // farther.
    const SegmentDistance d = segment_distance({3, 7}, {7, 0}, {1, 8});
    EXPECT_FALSE(farther_than(d, 1.0));
    EXPECT_TRUE(farther_than(d, std::nextafter(1.0, 0.0)));
    // Moved by 2^40, where the grid still holds every coordinate.
    const double t = 0x1p40;
    const SegmentDistance far = segment_distance({3 + t, 7 + t}, {7 + t, t}, {1 + t, 8 + t});
    EXPECT_FALSE(farther_than(far, 1.0));
    EXPECT_TRUE(farther_than(far, std::nextafter(1.0, 0.0)));
}

TEST(SegmentDistance, EquallyFarPointsTie) {
    // (5, 4) and (1, 6) lie 24 / sqrt(180) from the chord (9, 0)-(-3, 6).
    const SegmentDistance u = segment_distance({5, 4}, {9, 0}, {-3, 6});
    const SegmentDistance v = segment_distance({1, 6}, {9, 0}, {-3, 6});
    EXPECT_FALSE(farther(u, v));
    EXPECT_FALSE(farther(v, u));
    EXPECT_TRUE(farther(u, segment_distance({4, 3}, {9, 0}, {-3, 6})));
}

TEST(SegmentDistance, BeyondAnEndTheEndIsNearest) {
    // Past (4, 0) the distance is to that end: 5 from (8, 3), not 3.
    const SegmentDistance d = segment_distance({8, 3}, {0, 0}, {4, 0});
    EXPECT_FALSE(farther_than(d, 5.0));
    EXPECT_TRUE(farther_than(d, 4.999));
    // A chord of no length measures from its one point.
    EXPECT_FALSE(farther_than(segment_distance({3, 4}, {0, 0}, {0, 0}), 5.0));
    EXPECT_TRUE(farther_than(segment_distance({3, 4}, {0, 0}, {0, 0}), 4.999));
}

TEST(SegmentDistance, TinyAndHugeCoordinatesAreComparedExactly) {
    // Squares of these underflow or overflow in doubles.
    const double s = 0x1p-600;
    EXPECT_FALSE(farther_than(segment_distance({3 * s, 7 * s}, {7 * s, 0}, {s, 8 * s}), s));
    EXPECT_TRUE(farther_than(segment_distance({3 * s, 7 * s}, {7 * s, 0}, {s, 8 * s}), 0.99 * s));
    const double h = 0x1p600;
    EXPECT_FALSE(farther_than(segment_distance({3 * h, 7 * h}, {7 * h, 0}, {h, 8 * h}), h));
    EXPECT_TRUE(farther_than(segment_distance({3 * h, 7 * h}, {7 * h, 0}, {h, 8 * h}), 0.99 * h));
}

}  // namespace segment_distance_cases
}  // namespace qv::geo::vector_geometry
