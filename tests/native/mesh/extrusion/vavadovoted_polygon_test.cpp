// A ring made ready for a prism: which rings are refused, the cleaned and
// counter-clockwise ring, the fill's triangles turned clockwise, the box
// that ignores NaN, the perimeter parameter with its last entry 1, and the
// cap scale of a flat axis.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "mesh/extrusion/vavadovoted_polygon.hpp"

namespace qv::mesh::extrusion {
namespace {

using Ring = std::vector<std::array<float, 2>>;

double twice_area(const VavadovotedPolygon& p, std::size_t t) {
    const polygon_fill::Point a = p.base_vertices[p.base_indices[t]], b = p.base_vertices[p.base_indices[t + 1]],
                         c = p.base_vertices[p.base_indices[t + 2]];
    return (double{b.x} - a.x) * (double{c.y} - a.y) - (double{b.y} - a.y) * (double{c.x} - a.x);
}

TEST(VavadovotedPolygon, UnitSquareKeepsItsCornersAndGetsClockwiseTriangles) {
    const auto p = vavadovote_polygon(Ring{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ring, (Ring{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(p->ring_u, (std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f}));
    EXPECT_EQ(p->base_vertices.size(), 4u);
    ASSERT_EQ(p->base_indices.size(), 6u);
    for (std::size_t t = 0; t < 6; t += 3) EXPECT_LT(twice_area(*p, t), 0.0) << t;
    EXPECT_EQ(p->bbox_min, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(p->bbox_size, (std::array<float, 2>{1, 1}));
}

TEST(VavadovotedPolygon, CleaningDropsRepeatsAndTheClosingPointThenTurnsAClockwiseRing) {
    // Clockwise, a repeated corner, a point within 1e-6 of the one before,
    // and the first point again at the end.
    const auto p = vavadovote_polygon(Ring{{0, 0}, {0, 2}, {0, 2}, {2, 2}, {2, 2.0000005f}, {2, 0}, {0, 0}});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ring, (Ring{{2, 0}, {2, 2}, {0, 2}, {0, 0}}));
    EXPECT_EQ(p->ring_u, (std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f}));
}

TEST(VavadovotedPolygon, RingsWithoutTwoEdgesOrAreaAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Ring cases[] = {
        {},
        {{1, 1}},
        {{0, 0}, {1, 0}},
        {{0, 0}, {1, 0}, {0, 0}},        // two points once the closing one goes
        {{0, 0}, {1, 0}, {2, 0}},        // collinear
        {{3, 0}, {3, 1}, {3, 2}, {3, 5}},  // zero width
        {{0, 0}, {1, 0}, {nan, 1}},      // the fill refuses what is not finite
        {{0, 0}, {inf, 0}, {0, 1}},
    };
    for (const Ring& ring : cases) EXPECT_FALSE(vavadovote_polygon(ring)) << ring.size();
}

TEST(VavadovotedPolygon, PerimeterParameterFollowsEdgeLengthsInF32) {
    const auto p = vavadovote_polygon(Ring{{0, 0}, {3, 0}, {3, 4}});  // edges 3, 4, 5
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ring_u, (std::vector<float>{0.0f, 3.0f / 12.0f, 1.0f}));
}

TEST(VavadovotedPolygon, CapScaleIsTheInverseSizeOrZeroForAFlatAxis) {
    EXPECT_EQ(cap_uv_scale({2.0f, 0.5f}), (std::array<float, 2>{0.5f, 2.0f}));
    EXPECT_EQ(cap_uv_scale({1e-6f, 4.0f}), (std::array<float, 2>{0.0f, 0.25f}));
    EXPECT_EQ(cap_uv_scale({2e-6f, 0.0f})[1], 0.0f);
    EXPECT_FLOAT_EQ(cap_uv_scale({2e-6f, 0.0f})[0], 5e5f);
}

TEST(VavadovotedPolygon, ASelfCrossingRingIsFilledEvenOddWithTheCrossingAdded) {
    // A bow tie: two triangles meeting at the crossing (1, 1), which the
    // fill adds as a fifth vertex.
    const auto p = vavadovote_polygon(Ring{{0, 0}, {2, 2}, {2, 0}, {0, 2}});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->base_vertices.size(), 5u);
    ASSERT_EQ(p->base_indices.size(), 6u);
    double area = 0.0;
    for (std::size_t t = 0; t < 6; t += 3) {
        EXPECT_LT(twice_area(*p, t), 0.0);
        area -= twice_area(*p, t) / 2;
    }
    EXPECT_DOUBLE_EQ(area, 2.0);
}

}  // namespace
}  // namespace qv::mesh::extrusion
