#include "vector/geometry/planar_measure.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "geometry_fixtures.hpp"

namespace qv::vector::geometry {
// Named: the tests of this folder share one translation unit.
namespace planar_measure_cases {

using testing_rings::square;

TEST(PlanarMeasure, RingAreaIsSignedByOrientation) {
    Ring ring = square(1, 2, 4, 6);
    EXPECT_DOUBLE_EQ(signed_ring_area(ring), 12.0);
    std::reverse(ring.begin(), ring.end());
    EXPECT_DOUBLE_EQ(signed_ring_area(ring), -12.0);
}

TEST(PlanarMeasure, AnOpenSequenceGetsNoClosingEdge) {
    // The triangle (0,0), (2,0), (0,2) left open: only the two edges given
    // count, and (0,0) contributes nothing to either.
    const Ring open = {{0, 0}, {2, 0}, {0, 2}};
    EXPECT_DOUBLE_EQ(signed_ring_area(open), 2.0);
    const Ring shifted = {{1, 1}, {3, 1}, {1, 3}};
    EXPECT_DOUBLE_EQ(signed_ring_area(shifted), (1 * 1 - 3 * 1 + 3 * 3 - 1 * 1) / 2.0);
}

TEST(PlanarMeasure, LineLengthSumsTheSegments) {
    EXPECT_EQ(planar_line_length({}), 0.0);
    const Line single = {{5, 5}};
    EXPECT_EQ(planar_line_length(single), 0.0);
    const Line bent = {{0, 0}, {3, 4}, {3, 4}, {3, -6}};
    EXPECT_DOUBLE_EQ(planar_line_length(bent), 15.0);
    EXPECT_DOUBLE_EQ(planar_line_length(square(0, 0, 2, 3)), 10.0);
}

}  // namespace planar_measure_cases
}  // namespace qv::vector::geometry
