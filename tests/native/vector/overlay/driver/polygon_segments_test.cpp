/*
 * Checks that polygon_segments flattens a list of polygons into directed segments, polygon by
 * polygon and each exterior before its holes, joining only points that are neighbours in the ring.
 */
#include "vector/overlay/driver/polygon_segments.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::driver {
namespace {

TEST(PolygonSegments, ListsEveryRingsConsecutivePairsWithoutClosingOrRepeatedOnes) {
    const model::Polygon holed{{{0, 0}, {4, 0}, {4, 4}, {0, 0}}, {{{1, 1}, {1, 1}, {2, 1}, {1, 1}}}};
    const model::Polygon open{{{9, 9}, {10, 9}, {10, 10}}, {}};  // no edge back to its first point
    const std::vector<model::Polygon> polygons{holed, open};
    const std::vector<model::Segment> want{
        {{0, 0}, {4, 0}}, {{4, 0}, {4, 4}}, {{4, 4}, {0, 0}},  // exterior
        {{1, 1}, {2, 1}}, {{2, 1}, {1, 1}},                    // hole, without its repeated point
        {{9, 9}, {10, 9}}, {{10, 9}, {10, 10}},
    };
    // Comparing rendered lists makes order and direction count: a hole listed before its exterior,
    // or a reversed segment, fails.
    EXPECT_EQ(model::debug_render(polygon_segments(polygons)), model::debug_render(want));
    EXPECT_TRUE(polygon_segments({}).empty());
}

}  // namespace
}  // namespace qv::vector::overlay::driver
