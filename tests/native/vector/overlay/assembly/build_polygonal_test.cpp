#include "vector/overlay/assembly/build_polygonal.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "vector/overlay/fixtures.hpp"
#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::assembly {
namespace {

using fixtures::reversed;
using fixtures::square;

std::string assembled(std::vector<model::Ring> rings) {
    auto polygons = build_polygonal(std::move(rings));
    if (!polygons) return "error: " + polygons.error().message;
    return model::debug_render(*polygons);
}

std::string text(std::vector<model::Polygon> polygons) { return fixtures::polygons_text(std::move(polygons)); }

TEST(BuildPolygonal, NoRingsNoPolygons) { EXPECT_EQ(assembled({}), "MultiPolygon([])"); }

TEST(BuildPolygonal, ShellStartsAtItsSmallestVertex) {
    EXPECT_EQ(assembled({{{1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}}}), text({{square(0, 0, 1, 1), {}}}));
}

TEST(BuildPolygonal, RingsWithoutAreaAreDropped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const model::Ring collinear{{0, 0}, {1, 1}, {2, 2}, {0, 0}};
    const model::Ring there_and_back{{0, 0}, {3, 0}, {1, 0}, {0, 0}};
    const model::Ring not_a_number{{0, 0}, {1, 0}, {nan, 1}, {0, 0}};
    EXPECT_EQ(assembled({collinear}), "MultiPolygon([])");
    EXPECT_EQ(assembled({collinear, there_and_back, not_a_number}), "MultiPolygon([])");
    EXPECT_EQ(assembled({collinear, square(5, 5, 6, 6), not_a_number}), text({{square(5, 5, 6, 6), {}}}));
}

TEST(BuildPolygonal, HolesWithoutAShellFail) {
    const std::string orphan = "error: orphan hole after face assembly";
    EXPECT_EQ(assembled({reversed(square(0, 0, 1, 1))}), orphan);
    // A shell that does not hold the hole's smallest vertex does not help,
    // even when it overlaps the rest of the hole.
    EXPECT_EQ(assembled({square(0, 0, 4, 4), reversed(square(5, 5, 6, 6))}), orphan);
    EXPECT_EQ(assembled({square(1, 1, 4, 4), reversed(square(0.5, 0.5, 2, 2))}), orphan);
}

TEST(BuildPolygonal, HoleJoinsItsShellClockwiseFromItsSmallestVertex) {
    // The hole comes first and is listed clockwise from (3,3).
    const model::Ring hole{{3, 3}, {3, 1}, {1, 1}, {1, 3}, {3, 3}};
    EXPECT_EQ(assembled({hole, square(0, 0, 4, 4)}),
              text({{square(0, 0, 4, 4), {{{1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}}}}}));
}

TEST(BuildPolygonal, IslandsInLakesInShells) {
    // A shell [0,10]^2 with a lake [1,9]^2 and a pond [0.25,0.75]^2; in the
    // lake an island [2,8]^2 with its own lake [3,7]^2. Every hole goes to the
    // smallest exterior holding its first vertex: the lake and the pond to the
    // shell (the island does not hold (1,1)), the island's lake to the island.
    const model::Ring shell = square(0, 0, 10, 10);
    const model::Ring lake = reversed(square(1, 1, 9, 9));
    const model::Ring pond = reversed(square(0.25, 0.25, 0.75, 0.75));
    const model::Ring island = square(2, 2, 8, 8);
    const model::Ring island_lake = reversed(square(3, 3, 7, 7));
    const std::string want = text({{shell, {pond, lake}}, {island, {island_lake}}});
    EXPECT_EQ(assembled({island_lake, island, lake, shell, pond}), want);
    EXPECT_EQ(assembled({shell, pond, lake, island, island_lake}), want);
    EXPECT_EQ(assembled({island, island_lake, pond, shell, lake}), want);
}

TEST(BuildPolygonal, HoleGoesToTheSmallestShellHoldingIt) {
    // The hole's smallest vertex (4,1) lies on the right edge of [0,4]^2
    // (area 16), which does not hold the hole, and on the left edges of
    // [4,6]x[0,2] (area 4) and [4,8]x[0,4] (area 16), which do.
    const model::Ring big = square(0, 0, 4, 4);
    const model::Ring small = square(4, 0, 6, 2);
    const model::Ring wide = square(4, 0, 8, 4);
    const model::Ring hole{{4, 1}, {5, 1.5}, {5, 1}, {4, 1}};
    // A lake touching the island inside it at the lake's smallest vertex:
    // the island is smaller, but the lake is the shell's.
    const model::Ring shell = square(0, 0, 10, 10);
    const model::Ring lake = reversed(square(1, 1, 9, 9));
    const model::Ring island{{1, 1}, {3, 2}, {2, 3}, {1, 1}};
    struct Case { std::vector<model::Ring> rings; std::vector<model::Polygon> want; };
    const Case cases[] = {
        {{big, small, hole}, {{big, {}}, {small, {hole}}}},
        {{small, big, hole}, {{big, {}}, {small, {hole}}}},
        {{big, wide, hole}, {{big, {}}, {wide, {hole}}}},
        {{small, wide, hole}, {{small, {hole}}, {wide, {}}}},
        {{island, lake, shell}, {{shell, {lake}}, {island, {}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(assembled(c.rings), text(c.want));
}

TEST(BuildPolygonal, PolygonsAndHolesInCanonicalOrder) {
    // Shells listed from other vertices and out of order come back sorted by
    // their smallest vertices: x first, then y, with -0.0 before +0.0.
    const model::Ring right{{6, 1}, {5, 1}, {5, 0}, {6, 0}, {6, 1}};
    const model::Ring upper{{1, 3}, {1, 4}, {0, 4}, {0, 3}, {1, 3}};
    const model::Ring lower{{0, 2}, {0, 1}, {1, 1}, {1, 2}, {0, 2}};
    const model::Ring negative_zero{{1, 9}, {-0.0, 10}, {-0.0, 9}, {1, 9}};
    EXPECT_EQ(assembled({right, upper, lower, negative_zero}),
              text({{{{-0.0, 9}, {1, 9}, {-0.0, 10}, {-0.0, 9}}, {}},
                    {square(0, 1, 1, 2), {}},
                    {square(0, 3, 1, 4), {}},
                    {square(5, 0, 6, 1), {}}}));
    // Holes likewise.
    const model::Ring hole_a = reversed(square(1, 5, 2, 6));
    const model::Ring hole_b = reversed(square(1, 1, 2, 2));
    const model::Ring hole_c = reversed(square(5, 1, 6, 2));
    EXPECT_EQ(assembled({hole_c, hole_a, square(0, 0, 8, 8), hole_b}),
              text({{square(0, 0, 8, 8), {hole_b, hole_a, hole_c}}}));
}

TEST(BuildPolygonal, RingsStartingAtOneVertexKeepTheirOrder) {
    // Two triangles whose smallest vertex is the origin, and two holes of one
    // shell whose smallest vertex is (5,5): the stitching order decides.
    const model::Ring low{{0, 0}, {2, 0}, {2, 1}, {0, 0}};
    const model::Ring high{{0, 0}, {1, 2}, {0, 2}, {0, 0}};
    EXPECT_EQ(assembled({low, high}), text({{low, {}}, {high, {}}}));
    EXPECT_EQ(assembled({high, low}), text({{high, {}}, {low, {}}}));
    const model::Ring shell = square(0, 0, 10, 10);
    const model::Ring flat_hole{{5, 5}, {7, 6}, {7, 5}, {5, 5}};
    const model::Ring steep_hole{{5, 5}, {5, 7}, {6, 7}, {5, 5}};
    EXPECT_EQ(assembled({shell, flat_hole, steep_hole}), text({{shell, {flat_hole, steep_hole}}}));
    EXPECT_EQ(assembled({steep_hole, shell, flat_hole}), text({{shell, {steep_hole, flat_hole}}}));
}

}  // namespace
}  // namespace qv::vector::overlay::assembly
