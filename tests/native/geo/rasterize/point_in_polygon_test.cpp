#include "geo/rasterize/point_in_polygon.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::geo::rasterize {
namespace {

const EngineRing kSquare = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
const EngineRing kHole = {{1, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 1}};

TEST(PointInPolygon, BoundaryIsInsideTheExteriorAndOutsideAHole) {
    const EnginePolygon with_hole = {kSquare, kHole};
    const struct {
        double x, y;
        bool inside;
    } cases[] = {
        {0.5, 0.5, true},   // between exterior and hole
        {2, 2, false},      // in the hole
        {0, 2, true},       // on the exterior's edge
        {4, 4, true},       // on an exterior vertex
        {1, 2, false},      // on the hole's edge
        {3, 3, false},      // on a hole vertex
        {4.0000001, 2, false},
        {2, -1e-11, true},  // within the tolerance of the bottom edge
        {std::numeric_limits<double>::quiet_NaN(), 2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(point_in_polygon(with_hole, c.x, c.y), c.inside) << c.x << "," << c.y;
    }
}

TEST(PointInPolygon, RingsAreNotClosedImplicitly) {
    // The right edge (4,4)->(4,0) is missing: rays towards +x from inside
    // cross nothing, and only the written edges are boundary.
    const EnginePolygon open = {{{4, 0}, {0, 0}, {0, 4}, {4, 4}}};
    EXPECT_FALSE(point_in_polygon(open, 2, 2));
    EXPECT_FALSE(point_in_polygon(open, 4, 2));
    EXPECT_TRUE(point_in_polygon(open, 0, 2));
    EXPECT_TRUE(point_in_polygon({{{4, 0}, {0, 0}, {0, 4}, {4, 4}, {4, 0}}}, 2, 2));
    EXPECT_FALSE(point_in_polygon({}, 0, 0));
    EXPECT_FALSE(point_in_polygon({{{1, 1}}}, 1, 1));
    // A hole of one position is ignored.
    EXPECT_TRUE(point_in_polygon({kSquare, {{2, 2}}}, 2, 2));
}

TEST(SegmentsTouch, EndsOnTheOtherSegmentAndProperCrossings) {
    const struct {
        EnginePoint p, q, a, b;
        bool touch;
    } cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},    // proper crossing
        {{0, 0}, {2, 0}, {1, 0}, {1, 5}, true},    // A on P->Q
        {{0, 0}, {2, 0}, {2, 0}, {3, 0}, true},    // shared end
        {{0, 0}, {2, 0}, {3, 0}, {4, 0}, false},   // collinear, apart
        {{0, 0}, {2, 0}, {1, 1e-9}, {1, 5}, false}, // beyond the tolerance
        {{0, 0}, {2, 0}, {1, 1e-11}, {1, 5}, true}, // within it
        {{0, 0}, {1, 1}, {2, 0}, {3, 1}, false},   // parallel
    };
    for (const auto& c : cases) {
        EXPECT_EQ(segments_touch(c.p, c.q, c.a, c.b), c.touch)
            << c.p.x << "," << c.p.y << " " << c.q.x << "," << c.q.y << " / " << c.a.x << "," << c.a.y << " "
            << c.b.x << "," << c.b.y;
    }
}

TEST(ZeroLengthEdges, AreNoBoundaryAndTouchOnlyAtTheirPoint) {
    const EnginePolygon repeated = {{{0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}};
    EXPECT_FALSE(point_in_polygon(repeated, 9, 9));
    const EnginePolygon repeated_hole = {kSquare, {{1, 1}, {1, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 1}}};
    EXPECT_TRUE(point_in_polygon(repeated_hole, 0.5, 0.5));
    EXPECT_FALSE(point_in_polygon(repeated_hole, 2, 2));
    EXPECT_FALSE(point_in_polygon(repeated_hole, 1, 1));
    EXPECT_FALSE(segments_touch({5, 5}, {5, 5}, {0, 0}, {1, 0}));
    EXPECT_FALSE(segments_touch({0, 0}, {1, 0}, {5, 5}, {5, 5}));
    EXPECT_TRUE(segments_touch({0.5, 0}, {0.5, 0}, {0, 0}, {1, 0}));
    EXPECT_TRUE(segments_touch({0, 0}, {1, 0}, {0.5, 0}, {0.5, 0}));
}

}  // namespace
}  // namespace qv::geo::rasterize
