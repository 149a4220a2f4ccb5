/*
 * Tests the shortcut for overlaying two axis-aligned rectangles. Polygons are first reduced to
 * bounds, which refuses input that is not one plain rectangle; overlay_rectangles then either
 * answers with finished polygons or hands back the boundary edges of a cell decomposition. The
 * tests follow that path: recognition, direct answers, cases left to the cells, and the edges the
 * cells yield. Results are compared as rendered text, so ring order, starting point, edge
 * direction and the sign of zero all count.
 */
#include "vector/overlay/rectangles/rectangles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::rectangles {
namespace {

std::vector<model::Polygon> one_ring(model::Ring ring) { return {model::Polygon{std::move(ring), {}}}; }

// The "cells " prefix keeps an answer made of edges from matching the text of polygons, so
// comparing the text also checks which alternative was returned.
std::string rendered(const RectangleAnswer& answer) {
    if (const auto* polygons = std::get_if<std::vector<model::Polygon>>(&answer))
        return model::debug_render(model::MultiPolygon{*polygons});
    return "cells " + model::debug_render(std::get<CellEdges>(answer).edges);
}

std::string render_polygons(std::vector<model::Polygon> polygons) { return model::debug_render(model::MultiPolygon{std::move(polygons)}); }

TEST(RectangleBounds, AcceptsAxisAlignedFivePointRingsOfEitherOrientationAndStart) {
    struct Case { const char* name; model::Ring ring; RectBounds want; };
    const Case cases[] = {
        {"counter-clockwise from lower left", {{0, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}}, {0, 0, 2, 1}},
        {"clockwise from upper right", {{2, 1}, {2, 0}, {0, 0}, {0, 1}, {2, 1}}, {0, 0, 2, 1}},
        {"negative coordinates", {{-3, -2}, {-3, -1}, {-1, -1}, {-1, -2}, {-3, -2}}, {-3, -2, -1, -1}},
    };
    for (const Case& c : cases) {
        const auto got = bounds(one_ring(c.ring));
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->min_x, c.want.min_x) << c.name;
        EXPECT_EQ(got->min_y, c.want.min_y) << c.name;
        EXPECT_EQ(got->max_x, c.want.max_x) << c.name;
        EXPECT_EQ(got->max_y, c.want.max_y) << c.name;
    }
}

TEST(RectangleBounds, RefusesEverythingElse) {
    const model::Ring square{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    struct Case { const char* name; std::vector<model::Polygon> polygons; };
    // Several of these cover or resemble a rectangle and still must be refused. The six points
    // trace a true rectangle with an extra point at (1, 0) on its lower side. The folded ring is
    // closed, has five points and only axis-parallel edges, and its extent is [0, 2] x [0, 1], but
    // it never visits (2, 1); checking extent and edge directions alone would accept it.
    const Case cases[] = {
        {"no polygon", {}},
        {"two polygons", {model::Polygon{square, {}}, model::Polygon{square, {}}}},
        {"a hole", {model::Polygon{{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, {square}}}},
        {"open ring", one_ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}})},
        {"not closed on the fifth point", one_ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.5}})},
        {"six points", one_ring({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}})},
        {"repeated point", one_ring({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 0}})},
        {"diagonal edge", one_ring({{0, 0}, {1, 0}, {1, 1}, {0, 2}, {0, 0}})},
        {"folded back without its corners", one_ring({{0, 0}, {2, 0}, {0, 0}, {0, 1}, {0, 0}})},
    };
    for (const Case& c : cases) EXPECT_FALSE(bounds(c.polygons)) << c.name;
}

// The start and direction are part of the result, because the tests below compare rectangles by
// their text; the same outline begun at another corner would differ.
TEST(Rectangle, IsCounterClockwiseFromTheLowerLeftCorner) {
    EXPECT_EQ(model::debug_render(rectangle({-1, 2, 3, 5})),
              "Polygon { exterior: [Point { x: -1.0, y: 2.0 }, Point { x: 3.0, y: 2.0 }, Point { x: 3.0, y: 5.0 }, "
              "Point { x: -1.0, y: 5.0 }, Point { x: -1.0, y: 2.0 }], holes: [] }");
}

TEST(RectangleRoad, AnswersDisjointContainedAndOverlappingRectanglesDirectly) {
    const RectBounds unit{0, 0, 1, 1};
    const RectBounds far_right{3, 0, 4, 1};
    const RectBounds below_left{-5, -9, -4, -8};
    const RectBounds same_x_lower{0, -3, 1, -2};
    const RectBounds big{-1, -1, 5, 5};
    const RectBounds overlapping{0.5, 0.25, 2, 3};
    const RectBounds right_neighbour{1, 0, 2, 1};
    struct Case { const char* name; RectBounds a, b; model::BooleanOp op; std::vector<model::Polygon> want; };
    // The overlap takes the larger minimum and the smaller maximum on each axis: unit with [0.5,
    // 2] x [0.25, 3] gives [0.5, 1] x [0.25, 1]. For the right neighbour x would run from 1 to 1,
    // with no width, so the answer is empty and not a flat polygon. Containment includes equality,
    // so a rectangle united with itself comes back once.
    const Case cases[] = {
        {"disjoint union keeps a first", unit, far_right, model::BooleanOp::Union, {rectangle(unit), rectangle(far_right)}},
        {"disjoint union puts the smaller min_x first", unit, below_left, model::BooleanOp::Union,
         {rectangle(below_left), rectangle(unit)}},
        {"equal min_x: the smaller min_y first", unit, same_x_lower, model::BooleanOp::SymmetricDifference,
         {rectangle(same_x_lower), rectangle(unit)}},
        {"disjoint intersection", unit, far_right, model::BooleanOp::Intersection, {}},
        {"disjoint difference", far_right, unit, model::BooleanOp::Difference, {rectangle(far_right)}},
        {"overlapping intersection", unit, overlapping, model::BooleanOp::Intersection,
         {rectangle({0.5, 0.25, 1, 1})}},
        {"edge-touching intersection has no area", unit, right_neighbour, model::BooleanOp::Intersection, {}},
        {"corner-touching intersection", unit, {1, 1, 2, 2}, model::BooleanOp::Intersection, {}},
        {"union with a contained rectangle", big, unit, model::BooleanOp::Union, {rectangle(big)}},
        {"union with a containing rectangle", unit, big, model::BooleanOp::Union, {rectangle(big)}},
        {"union with itself", unit, unit, model::BooleanOp::Union, {rectangle(unit)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rendered(overlay_rectangles(c.a, c.b, c.op)), render_polygons(c.want)) << c.name;
}

TEST(RectangleRoad, LeavesTheRestToTheCellDecomposition) {
    const RectBounds unit{0, 0, 1, 1};
    struct Case { const char* name; RectBounds a, b; model::BooleanOp op; };
    // Touching does not count as disjoint here, even at the single corner (1, 1). Neighbours go to
    // the cells although their union is itself a rectangle, and so does the contained difference,
    // whose result has a hole.
    const Case cases[] = {
        {"union of neighbours", unit, {1, 0, 2, 1}, model::BooleanOp::Union},
        {"union of crossing rectangles", unit, {0.5, 0.5, 2, 2}, model::BooleanOp::Union},
        {"difference of overlapping rectangles", unit, {0.5, 0.5, 2, 2}, model::BooleanOp::Difference},
        {"difference of a contained rectangle", {-1, -1, 5, 5}, unit, model::BooleanOp::Difference},
        {"symmetric difference of touching rectangles", unit, {1, 1, 2, 2}, model::BooleanOp::SymmetricDifference},
    };
    // This checks just the choice of road; the edges themselves are compared in the tests below.
    for (const Case& c : cases)
        EXPECT_TRUE(std::holds_alternative<CellEdges>(overlay_rectangles(c.a, c.b, c.op))) << c.name;
}

model::Segment seg(model::Point a, model::Point b) { return model::Segment{a, b}; }

TEST(CellDecomposition, KeepsTheBoundaryOfTheSelectedCellsInKeyOrder) {
    // Keys compare the coordinates' bit patterns: for positive values that is
    // numeric order, and every negative value comes after every positive one.
    struct Case { const char* name; RectBounds a, b; model::BooleanOp op; std::vector<model::Segment> want; };
    // For the neighbours, two cells give eight edges; the one at x = 1 runs up for the left cell
    // and down for the right, so the pair cancels and six remain. Collinear edges are not merged:
    // the bottom stays split at (1, 0). The order follows the endpoint with the smaller key, x
    // before y, whichever way the edge runs, so (0, 1) to (0, 0) comes first. With negative x, the
    // edge from (0, 0) to (1, 0) precedes the one reaching (-1, 0).
    const Case cases[] = {
        {"neighbours united: the shared edge cancels", {0, 0, 1, 1}, {1, 0, 2, 1}, model::BooleanOp::Union,
         {seg({0, 1}, {0, 0}), seg({0, 0}, {1, 0}), seg({1, 1}, {0, 1}), seg({1, 0}, {2, 0}),
          seg({2, 1}, {1, 1}), seg({2, 0}, {2, 1})}},
        {"a band cut out of the middle leaves two cells", {0, 0, 3, 1}, {1, -1, 2, 2}, model::BooleanOp::Difference,
         {seg({0, 1}, {0, 0}), seg({0, 0}, {1, 0}), seg({1, 1}, {0, 1}), seg({1, 0}, {1, 1}),
          seg({2, 1}, {2, 0}), seg({2, 0}, {3, 0}), seg({3, 1}, {2, 1}), seg({3, 0}, {3, 1})}},
        // The cells meet at x = -0.0 and x = +0.0: one key for both, so the
        // shared edge still cancels; the empty cell between them is not selected.
        {"zero of either sign is one key", {-1, 0, -0.0, 1}, {0.0, 0, 1, 1}, model::BooleanOp::Union,
         {seg({0, 0}, {1, 0}), seg({-1, 0}, {-0.0, 0}), seg({1, 1}, {0, 1}), seg({-0.0, 1}, {-1, 1}),
          seg({1, 0}, {1, 1}), seg({-1, 1}, {-1, 0})}},
        {"inside rectangles cancel to nothing", {1, 1, 2, 2}, {0, 0, 3, 3}, model::BooleanOp::Difference, {}},
    };
    // Comparing text and not points makes the zero case strict: -0.0 must survive in the output
    // although it shares a key with 0.0.
    for (const Case& c : cases)
        EXPECT_EQ(model::debug_render(cell_edges(c.a, c.b, c.op).edges), model::debug_render(c.want)) << c.name;
}

TEST(CellDecomposition, SelectsCellsByTheOperation) {
    // Rectangles overlapping in [1, 2] x [0, 1]: three cells along x.
    const RectBounds a{0, 0, 2, 1};
    const RectBounds b{1, 0, 3, 1};
    struct Case { model::BooleanOp op; std::size_t edges; };
    // The union starts from 3 cells with 12 edges and loses a pair at x = 1 and another at x = 2,
    // leaving 8. The symmetric difference also has 8, but from two cells that share no edge, so
    // nothing cancels.
    const Case cases[] = {
        {model::BooleanOp::Union, 8},               // one outline through all cell corners
        {model::BooleanOp::Intersection, 4},        // the middle cell
        {model::BooleanOp::Difference, 4},          // the left cell
        {model::BooleanOp::SymmetricDifference, 8}, // left and right cells
    };
    for (const Case& c : cases) EXPECT_EQ(cell_edges(a, b, c.op).edges.size(), c.edges) << model::debug_render(c.op);
}

}  // namespace
}  // namespace qv::vector::overlay::rectangles
