#include "vector/overlay/faces/point_location.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vector/overlay/fixtures.hpp"

namespace qv::vector::overlay::faces {
namespace {

using fixtures::reversed;
using fixtures::square;

const model::Ring kUnitSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};

// The side of q against the line e -> f in plain double arithmetic, the
// orientation test's formula without its error bound.
double plain_side(const model::Point& e, const model::Point& f, double qx, double qy) {
    return (e.x - qx) * (f.y - qy) - (e.y - qy) * (f.x - qx);
}

TEST(LocateInRing, TooShortRingsHoldNothing) {
    EXPECT_EQ(locate_in_ring(model::Ring{}, 0.0, 0.0), RingLocation::Outside);
    EXPECT_EQ(locate_in_ring(model::Ring{{0.0, 0.0}}, 0.0, 0.0), RingLocation::Outside);
}

TEST(LocateInRing, UnitSquareInsideOutsideAndBoundary) {
    struct Case { double x, y; RingLocation want; };
    const Case cases[] = {
        {0.5, 0.5, RingLocation::Inside},
        {2.0, 0.5, RingLocation::Outside},
        {1.0, 0.5, RingLocation::Boundary},  // right edge
        {0.5, 0.0, RingLocation::Boundary},  // bottom edge (horizontal)
        {0.5, 1.0, RingLocation::Boundary},  // top edge (horizontal)
        {1.0, 1.0, RingLocation::Boundary},  // a vertex
        {0.0, 0.0, RingLocation::Boundary},  // the closing vertex
        {2.0, 0.0, RingLocation::Outside},   // on the bottom edge's line, outside its box
        {-1.0, 1.0, RingLocation::Outside},  // on the top edge's line
        {0.5, -1e-300, RingLocation::Outside},
        {0.5, 1e-300, RingLocation::Inside},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(locate_in_ring(kUnitSquare, c.x, c.y), c.want) << c.x << ", " << c.y;
        // The winding number's sign does not matter: a clockwise ring holds the same points.
        EXPECT_EQ(locate_in_ring(reversed(kUnitSquare), c.x, c.y), c.want) << c.x << ", " << c.y;
    }
}

TEST(LocateInRing, SideTestsAreExactNextToASlantedEdge) {
    // Triangle below the diagonal y = x. (0.1, 0.1) lies on the diagonal exactly
    // (the same double twice); the neighbouring doubles in y are strictly on
    // either side of it.
    const model::Ring triangle{{0, 0}, {3, 0}, {3, 3}, {0, 0}};
    const double below = std::nextafter(0.1, 0.0);
    const double above = std::nextafter(0.1, 1.0);
    EXPECT_EQ(locate_in_ring(triangle, 0.1, 0.1), RingLocation::Boundary);
    EXPECT_EQ(locate_in_ring(triangle, 0.1, below), RingLocation::Inside);
    EXPECT_EQ(locate_in_ring(triangle, 0.1, above), RingLocation::Outside);
    EXPECT_EQ(locate_in_ring(triangle, 3.0 + 0x1p-51, 3.0 + 0x1p-51), RingLocation::Outside);

    // Next to the diagonal through (12, 12) and (24, 24), points a few units in
    // the last place from (0.5, 0.5) (spacing 2^-53 there): the differences to
    // the far vertices round, and the plain formula gives exactly 0 for every
    // one of them, a point on the edge. The exact sides follow from y against
    // x: below the diagonal is inside the triangle under it.
    const model::Point from{24, 24};
    const model::Point to{-12, -12};
    const model::Ring under_diagonal{{-12, -12}, {24, -12}, from, to};
    const double u = 0x1p-53;
    struct Case { double x, y; RingLocation want; };
    const Case near_degenerate[] = {
        {0.5, 0.5 + u, RingLocation::Outside},          {0.5 + u, 0.5, RingLocation::Inside},
        {0.5, 0.5 - u, RingLocation::Inside},           {0.5 - u, 0.5, RingLocation::Outside},
        {0.5 + 2 * u, 0.5 + 3 * u, RingLocation::Outside}, {0.5 + 3 * u, 0.5 + 2 * u, RingLocation::Inside},
        {0.5 - 2 * u, 0.5 - 3 * u, RingLocation::Inside},  {0.5 - 3 * u, 0.5 - 2 * u, RingLocation::Outside},
        {0.5 + 3 * u, 0.5 - 3 * u, RingLocation::Inside},  {0.5 - 3 * u, 0.5 + 3 * u, RingLocation::Outside},
    };
    for (const Case& c : near_degenerate) {
        ASSERT_EQ(plain_side(from, to, c.x, c.y), 0.0) << c.x << ", " << c.y;
        EXPECT_EQ(locate_in_ring(under_diagonal, c.x, c.y), c.want) << c.x << ", " << c.y;
        EXPECT_EQ(locate_in_ring(reversed(under_diagonal), c.x, c.y), c.want) << c.x << ", " << c.y;
    }
    // On the diagonal itself the plain formula is right, and so is the test.
    for (const double v : {0.5, 0.5 + u, 0.5 - u}) {
        EXPECT_EQ(plain_side(from, to, v, v), 0.0) << v;
        EXPECT_EQ(locate_in_ring(under_diagonal, v, v), RingLocation::Boundary) << v;
    }
}

TEST(LocateInRing, ConcaveRingAndRaysThroughVertices) {
    // A U open at the top: the notch (1..2) x (1..3) is outside. Points level
    // with vertices (y = 1 and y = 3) test the half-open rule.
    const model::Ring u{{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}, {0, 0}};
    struct Case { double x, y; RingLocation want; };
    const Case cases[] = {
        {0.5, 2.0, RingLocation::Inside},   {1.5, 2.0, RingLocation::Outside},
        {2.5, 2.0, RingLocation::Inside},   {1.5, 0.5, RingLocation::Inside},
        {-1.0, 1.0, RingLocation::Outside}, {0.5, 1.0, RingLocation::Inside},
        {1.5, 1.0, RingLocation::Boundary}, {2.5, 1.0, RingLocation::Inside},
        {1.5, 3.0, RingLocation::Outside},  {4.0, 3.0, RingLocation::Outside},
        {0.5, 3.0, RingLocation::Boundary}, {2.0, 2.0, RingLocation::Boundary},
    };
    for (const Case& c : cases) EXPECT_EQ(locate_in_ring(u, c.x, c.y), c.want) << c.x << ", " << c.y;
}

TEST(LocateInRing, UnclosedRingLacksItsClosingEdge) {
    // Without the repeated first point the left edge x = 0 is never tested:
    // only the right edge counts, so points left of it are inside.
    const model::Ring open{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(locate_in_ring(open, 0.0, 0.5), RingLocation::Inside);
    EXPECT_EQ(locate_in_ring(open, -1.0, 0.5), RingLocation::Inside);
    EXPECT_EQ(locate_in_ring(kUnitSquare, 0.0, 0.5), RingLocation::Boundary);
    EXPECT_EQ(locate_in_ring(kUnitSquare, -1.0, 0.5), RingLocation::Outside);
}

TEST(InsidePolygonSet, BoundariesHolesAndLaterPolygons) {
    // First polygon: (0..4)^2 with the hole (1..3)^2; second: (10..11)^2; third:
    // a large square over everything.
    const std::vector<model::Polygon> framed{{square(0, 0, 4, 4), {square(1, 1, 3, 3)}},
                                      {square(10, 0, 11, 1), {}}};
    std::vector<model::Polygon> covered = framed;
    covered.push_back({square(-20, -20, 20, 20), {}});
    struct Case { double x, y; bool in_framed, in_covered; };
    const Case cases[] = {
        {0.5, 0.5, true, true},     // in the frame
        {2.0, 2.0, false, true},    // in the hole: the search goes on to later polygons
        {10.5, 0.5, true, true},    // in the second polygon
        {4.0, 2.0, false, false},   // on the first exterior: false though the third holds it
        {1.0, 2.0, false, false},   // on the hole's boundary: false at once
        {10.0, 0.5, false, false},  // on the second exterior
        {7.0, 2.0, false, true},    // outside the first two
        {30.0, 0.0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inside_polygon_set(framed, c.x, c.y), c.in_framed) << c.x << ", " << c.y;
        EXPECT_EQ(inside_polygon_set(covered, c.x, c.y), c.in_covered) << c.x << ", " << c.y;
    }
    EXPECT_FALSE(inside_polygon_set({}, 0.0, 0.0));
}

}  // namespace
}  // namespace qv::vector::overlay::faces
