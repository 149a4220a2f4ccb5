// From hand-made atomic segments through the boundary edges and stitching to
// the assembled polygons, as an overlay runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vector/overlay/assembly/build_polygonal.hpp"
#include "vector/overlay/faces/boundary_edges.hpp"
#include "vector/overlay/fixtures.hpp"
#include "vector/overlay/model/debug_render.hpp"
#include "vector/overlay/rings/stitch.hpp"

namespace qv::vector::overlay {
namespace {

using fixtures::reversed;
using fixtures::seg;
using fixtures::square;

std::string overlaid(const std::vector<model::Segment>& atomic, const std::vector<model::Polygon>& a,
                     const std::vector<model::Polygon>& b, model::BooleanOp op) {
    auto rings = rings::stitch(faces::oriented_boundary_edges(atomic, a, b, op, 1.0));
    if (!rings) return "error: " + rings.error().message;
    auto polygons = assembly::build_polygonal(std::move(*rings));
    if (!polygons) return "error: " + polygons.error().message;
    return model::debug_render(*polygons);
}

std::string text(std::vector<model::Polygon> polygons) { return fixtures::polygons_text(std::move(polygons)); }

TEST(FacePipeline, OverlappingSquares) {
    // A = [0,2]^2, B = [1,3]^2, their edges cut at the crossings (2,1) and (1,2).
    const std::vector<model::Polygon> a{{square(0, 0, 2, 2), {}}};
    const std::vector<model::Polygon> b{{square(1, 1, 3, 3), {}}};
    const std::vector<model::Segment> atomic{
        seg(0, 0, 2, 0), seg(2, 0, 2, 1), seg(2, 1, 2, 2), seg(2, 2, 1, 2), seg(1, 2, 0, 2), seg(0, 2, 0, 0),
        seg(1, 1, 2, 1), seg(2, 1, 3, 1), seg(3, 1, 3, 3), seg(3, 3, 1, 3), seg(1, 3, 1, 2), seg(1, 2, 1, 1),
    };
    const model::Ring a_minus_b{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}};
    const model::Ring b_minus_a{{1, 2}, {2, 2}, {2, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 2}};
    struct Case { model::BooleanOp op; std::vector<model::Polygon> want; };
    const Case cases[] = {
        {model::BooleanOp::Union, {{{{0, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 2}, {0, 2}, {0, 0}}, {}}}},
        {model::BooleanOp::Intersection, {{square(1, 1, 2, 2), {}}}},
        {model::BooleanOp::Difference, {{a_minus_b, {}}}},
        // The two L-shapes touch at (2,1) and (1,2) and stay two polygons.
        {model::BooleanOp::SymmetricDifference, {{a_minus_b, {}}, {b_minus_a, {}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(overlaid(atomic, a, b, c.op), text(c.want)) << model::debug_render(c.op);
}

TEST(FacePipeline, FrameAroundAnIsland) {
    // A = [0,4]^2 with the hole [1,3]^2; B = [1.5,2.5]^2 inside the hole.
    const model::Ring hole = reversed(square(1, 1, 3, 3));
    const std::vector<model::Polygon> a{{square(0, 0, 4, 4), {hole}}};
    const std::vector<model::Polygon> b{{square(1.5, 1.5, 2.5, 2.5), {}}};
    const auto atomic = fixtures::joined(
        fixtures::joined(fixtures::ring_edges(a[0].exterior), fixtures::ring_edges(hole)),
        fixtures::ring_edges(b[0].exterior));
    const model::Polygon frame{square(0, 0, 4, 4), {hole}};
    const model::Polygon island{square(1.5, 1.5, 2.5, 2.5), {}};
    struct Case { model::BooleanOp op; std::vector<model::Polygon> want; };
    const Case cases[] = {
        {model::BooleanOp::Union, {frame, island}},
        {model::BooleanOp::SymmetricDifference, {frame, island}},
        {model::BooleanOp::Intersection, {}},
        {model::BooleanOp::Difference, {frame}},
    };
    for (const Case& c : cases) EXPECT_EQ(overlaid(atomic, a, b, c.op), text(c.want)) << model::debug_render(c.op);
    // B minus A: the island alone.
    EXPECT_EQ(overlaid(atomic, b, a, model::BooleanOp::Difference), text({island}));
}

TEST(FacePipeline, CheckerboardCellsTouchingAtCorners) {
    // The black cells of a 20 x 20 board: every inner corner joins four cells'
    // edges, two of them arriving and two leaving. Listed from the last cell
    // back and each cell's edges starting at a different corner, they stitch to
    // one ring per cell and assemble into the cells sorted by lower-left corner.
    const int n = 20;
    std::vector<model::Segment> edges;
    for (int i = n - 1; i >= 0; --i) {
        for (int j = n - 1; j >= 0; --j) {
            if ((i + j) % 2 != 0) continue;
            const auto cell = fixtures::ring_edges(square(i, j, i + 1, j + 1));
            for (int k = 0; k < 4; ++k) edges.push_back(cell[static_cast<std::size_t>((i + k) % 4)]);
        }
    }
    auto rings = rings::stitch(edges);
    ASSERT_TRUE(rings.ok()) << rings.error().message;
    EXPECT_EQ(rings->size(), static_cast<std::size_t>(n * n / 2));
    for (const model::Ring& ring : *rings) EXPECT_EQ(ring.size(), 5u) << model::debug_render(ring);
    std::vector<model::Polygon> want;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if ((i + j) % 2 == 0) want.push_back({square(i, j, i + 1, j + 1), {}});
    auto polygons = assembly::build_polygonal(std::move(*rings));
    ASSERT_TRUE(polygons.ok()) << polygons.error().message;
    EXPECT_EQ(model::debug_render(*polygons), text(want));
}

}  // namespace
}  // namespace qv::vector::overlay
