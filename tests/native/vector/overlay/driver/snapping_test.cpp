/*
 * Tests the path that puts both operands of an overlay on a common grid. scan_coordinates rejects
 * non-finite input and reports the largest magnitude, snap_step_for turns that into a power-of-two
 * step, and the snapping functions round coordinates, rings and whole polygon lists to multiples
 * of it. max_snap_motion then measures how far rounding moved the input. Apart from the step
 * tests, which build scans by hand, the cases pass plain steps, mostly 1.0, so expected grids can
 * be worked out by eye.
 */
#include "vector/overlay/driver/snapping.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::driver {
namespace {

// The ring is closed and, for a positive side, counter-clockwise, so on a grid that holds its
// corners snapping returns it unchanged and it can serve as input and expected value alike.
model::Polygon square_polygon(double x, double y, double side) {
    return model::Polygon{{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}}, {}};
}

TEST(CoordinateScan, RefusesNonFiniteCoordinatesAnywhere) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    model::Polygon with_hole = square_polygon(0, 0, 4);
    with_hole.holes.push_back({{1, 1}, {1, 2}, {2, nan}, {1, 1}});
    model::Polygon infinite = square_polygon(0, 0, 1);
    infinite.exterior[2].x = -inf;
    struct Case { const char* name; std::vector<model::Polygon> a, b; };
    // The bad value sits in either operand, in an exterior or a hole, and one infinity is
    // negative. A NaN fails every ordered comparison, so a running maximum that already holds
    // 1e300 could pass over it; the last case needs it noticed regardless.
    const Case cases[] = {
        {"NaN in a hole of the right operand", {square_polygon(0, 0, 1)}, {with_hole}},
        {"infinity in the left exterior", {infinite}, {}},
        {"NaN beside a huge magnitude", {square_polygon(0, 0, 1e300)}, {with_hole}},
    };
    for (const Case& c : cases) {
        const auto scan = scan_coordinates(c.a, c.b);
        ASSERT_FALSE(scan.ok()) << c.name;
        EXPECT_EQ(scan.error().message, "NaN or infinity coordinate rejected before polygon sweep") << c.name;
    }
}

TEST(CoordinateScan, FindsTheLargestMagnitudeOfBothOperands) {
    model::Polygon with_hole = square_polygon(-1, -1, 2);
    // The -7.25 is negative, in a hole, in the second operand and outside its own exterior, so it
    // is found only if the scan takes absolute values of all points and ignores geometry.
    with_hole.holes.push_back({{-0.5, -0.5}, {0.5, -0.5}, {0.5, -7.25}, {-0.5, -0.5}});
    const auto scan = scan_coordinates(std::vector<model::Polygon>{square_polygon(0, 0, 1)}, std::vector<model::Polygon>{with_hole});
    ASSERT_TRUE(scan.ok());
    EXPECT_TRUE(scan->any_point);
    EXPECT_EQ(scan->max_magnitude, 7.25);
    // A polygon with an empty exterior contributes no point. any_point tells this apart from input
    // whose coordinates are all zero, for which snap_step_for gives a different step.
    const auto empty = scan_coordinates({}, std::vector<model::Polygon>{model::Polygon{}});
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty->any_point);
    EXPECT_EQ(empty->max_magnitude, 0.0);
}

TEST(SnapStep, IsAPowerOfTwoFortySixOctavesBelowTheLargestMagnitude) {
    struct Case { CoordinateScan scan; double want; };
    // For 2^e <= m < 2^(e+1) the step is 2^(e-46): 1000 has e = 9 and gives 2^-37, 0.75 has e = -1
    // and gives 2^-47. The double just below 2 must still count as e = 0, which a rounded
    // logarithm could get wrong.
    const Case cases[] = {
        {{0.0, false}, 0x1p-50},        // no point at all
        {{0.0, true}, 0x1p-47},         // every coordinate zero
        {{1.0, true}, 0x1p-46},
        {{0.75, true}, 0x1p-47},
        {{1000.0, true}, 0x1p-37},      // 2^9 <= 1000 < 2^10
        {{std::nextafter(2.0, 0.0), true}, 0x1p-46},
        {{0x1p-300, true}, 0x1p-346},   // the smallest magnitude accepted
        {{0x1p300, true}, 0x1p254},     // the largest
    };
    for (const Case& c : cases) {
        const auto step = snap_step_for(c.scan);
        ASSERT_TRUE(step.ok()) << c.scan.max_magnitude;
        EXPECT_EQ(*step, c.want) << c.scan.max_magnitude;
    }
}

TEST(SnapStep, RefusesMagnitudesOutsideTheExactRange) {
    // Below 2^-977 the step would underflow to zero, and far above 2^300
    // exact products of coordinate differences overflow.
    const double magnitudes[] = {std::nextafter(0x1p-300, 0.0), 0x1p-977, std::numeric_limits<double>::denorm_min(),
                                 std::nextafter(0x1p300, 1e308), 1e154, std::numeric_limits<double>::max()};
    for (const double m : magnitudes) {
        const auto step = snap_step_for({m, true});
        ASSERT_FALSE(step.ok()) << m;
        EXPECT_EQ(step.error().message, "coordinate magnitude outside the exact overlay range") << m;
    }
}

TEST(SnapCoordinate, StoresEitherZeroAsPositiveZero) {
    struct Case { double v, step, want; };
    // In the last case v / step is 2^46 + 0.5, a tie that goes to the even 2^46 and so back to
    // 1.0; 2.5 goes to 2 in the same way.
    const Case cases[] = {
        {-1e-20, 0x1p-46, 0.0}, {-0.0, 1.0, 0.0}, {1e-20, 0x1p-46, 0.0},
        {-0.75, 1.0, -1.0},     {2.5, 1.0, 2.0},  {1.0 + 0x1p-47, 0x1p-46, 1.0},  // ties to even
    };
    for (const Case& c : cases) {
        const double got = snap_coordinate(c.v, c.step);
        // Bits are compared because -0.0 == 0.0 holds for doubles, and a negative zero would pass
        // unnoticed. It matters since the overlay's point keys order by bit pattern and treat the
        // two zeros as different points.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.want)) << c.v;
    }
}

TEST(SnapRing, RoundsDropsDuplicatesClosesAndKeepsOrientationAndStart) {
    struct Case { const char* name; model::Ring ring; double step; model::Ring want; };
    const Case cases[] = {
        {"already on the grid", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, 1.0, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}},
        {"open ring gets closed", {{0, 0}, {1, 0}, {1, 1}}, 1.0, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}},
        {"consecutive duplicates after rounding go", {{0.1, 0}, {2, 0}, {2.2, 0.1}, {2, 2}, {0, 0}}, 1.0,
         {{0, 0}, {2, 0}, {2, 2}, {0, 0}}},
        {"clockwise stays clockwise, from its own start", {{2, 2}, {2, 0}, {0, 0}, {2, 2}}, 1.0,
         {{2, 2}, {2, 0}, {0, 0}, {2, 2}}},
        {"negative zero becomes positive zero", {{-0.25, -0.25}, {3, 0}, {3, 3}, {-0.25, -0.25}}, 1.0,
         {{0, 0}, {3, 0}, {3, 3}, {0, 0}}},
    };
    for (const Case& c : cases) {
        const auto got = snap_ring(c.ring, c.step);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(model::debug_render(*got), model::debug_render(c.want)) << c.name;
    }
}

TEST(SnapRing, CollapsesToNothing) {
    struct Case { const char* name; model::Ring ring; };
    // Counting distinct points is not enough: the collinear ring keeps three after rounding and is
    // dropped for its zero area. The sliver has area until (4, 0.2) rounds to (4, 0).
    const Case cases[] = {
        {"empty", {}},
        {"one point", {{5, 5}}},
        {"too small for the grid", {{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.3}, {0.1, 0.1}}},
        {"a segment back and forth", {{0, 0}, {3, 0}, {0, 0}}},
        {"collinear points: zero area", {{0, 0}, {1, 1}, {2, 2}, {0, 0}}},
        {"a sliver flattened by the grid", {{0, 0}, {4, 0}, {4, 0.2}, {0, 0}}},
    };
    for (const Case& c : cases) EXPECT_FALSE(snap_ring(c.ring, 1.0)) << c.name;
}

TEST(SnapPolygonal, DropsCollapsedExteriorsWithTheirHolesAndCollapsedHolesAlone) {
    model::Polygon keeps_one_hole = square_polygon(0, 0, 8);
    keeps_one_hole.holes = {{{1, 1}, {1.2, 1}, {1.2, 1.2}, {1, 1}},  // collapses
                            {{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}};
    model::Polygon collapses = square_polygon(20, 20, 0.2);
    collapses.holes = {{{20.05, 20.05}, {20.1, 20.05}, {20.1, 20.1}, {20.05, 20.05}}};
    // The collapsing polygon comes first, so the expected list also shows that the survivors keep
    // their input order.
    const std::vector<model::Polygon> input{collapses, keeps_one_hole, square_polygon(-9, -9, 1)};
    const std::vector<model::Polygon> got = snap_polygonal(input, 1.0);
    model::Polygon want_first = square_polygon(0, 0, 8);
    want_first.holes = {{{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}};
    EXPECT_EQ(model::debug_render(model::MultiPolygon{got}), model::debug_render(model::MultiPolygon{{want_first, square_polygon(-9, -9, 1)}}));
}

TEST(MaxSnapMotion, IsTheLargestMoveOfAnyInputPointDroppedOrNot) {
    // Grid 1: the right operand collapses to (0, 0), (1, 0), (0, 0) and is
    // dropped, but its (0.4, 0.3) still counts; the left is on the grid.
    const std::vector<model::Polygon> a{square_polygon(0, 0, 4)};
    // (0.4, 0.3) moves to (0, 0), a distance of about 0.5, while (1, 0) stays where it is.
    const std::vector<model::Polygon> b{model::Polygon{{{0.4, 0.3}, {1, 0}, {0.4, 0.3}}, {}}};
    ASSERT_TRUE(snap_polygonal(b, 1.0).empty());
    EXPECT_EQ(max_snap_motion(a, {}, 1.0), 0.0);
    EXPECT_EQ(max_snap_motion(a, b, 1.0), std::hypot(0.4, 0.3));
    // Never more than half a cell's diagonal.
    const std::vector<model::Polygon> worst{model::Polygon{{{0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 0.5}}, {}}};
    EXPECT_EQ(max_snap_motion(worst, {}, 1.0), std::hypot(0.5, 0.5));
}

}  // namespace
}  // namespace qv::vector::overlay::driver
