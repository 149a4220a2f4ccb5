#include "vector/overlay/faces/boundary_edges.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vector/overlay/fixtures.hpp"
#include "vector/overlay/model/debug_render.hpp"

namespace qv::vector::overlay::faces {
namespace {

using fixtures::joined;
using fixtures::ring_edges;
using fixtures::seg;
using fixtures::square;

// Rendered, so that a mismatch shows the whole list and both sign and order count.
std::string text(const std::vector<model::Segment>& edges) { return model::debug_render(edges); }

TEST(OrientedBoundaryEdges, SquaresSharingAnEdge) {
    // A = [0,1]^2 counter-clockwise, B = [1,2]x[0,1] counter-clockwise: the
    // shared edge is A's (1,0)->(1,1) and B's (1,1)->(1,0).
    const std::vector<model::Polygon> a{{square(0, 0, 1, 1), {}}};
    const std::vector<model::Polygon> b{{square(1, 0, 2, 1), {}}};
    const auto atomic = joined(ring_edges(a[0].exterior), ring_edges(b[0].exterior));
    const std::vector<model::Segment> outline{seg(0, 0, 1, 0), seg(0, 1, 0, 0), seg(1, 0, 2, 0),
                                       seg(1, 1, 0, 1), seg(2, 0, 2, 1), seg(2, 1, 1, 1)};
    EXPECT_EQ(text(oriented_boundary_edges(atomic, a, b, model::BooleanOp::Union, 1.0)), text(outline));
    EXPECT_EQ(text(oriented_boundary_edges(atomic, a, b, model::BooleanOp::SymmetricDifference, 1.0)), text(outline));
    EXPECT_EQ(text(oriented_boundary_edges(atomic, a, b, model::BooleanOp::Intersection, 1.0)), "[]");
    EXPECT_EQ(text(oriented_boundary_edges(atomic, a, b, model::BooleanOp::Difference, 1.0)),
              text({seg(0, 0, 1, 0), seg(0, 1, 0, 0), seg(1, 0, 1, 1), seg(1, 1, 0, 1)}));
    // B minus A keeps the shared edge in B's direction.
    EXPECT_EQ(text(oriented_boundary_edges(atomic, b, a, model::BooleanOp::Difference, 1.0)),
              text({seg(1, 0, 2, 0), seg(1, 1, 1, 0), seg(2, 0, 2, 1), seg(2, 1, 1, 1)}));
}

// A = [0,2]^2 and B = [1,3]^2, their edges cut where they cross, at (2,1) and (1,2).
struct OverlappingSquares {
    std::vector<model::Polygon> a{{square(0, 0, 2, 2), {}}};
    std::vector<model::Polygon> b{{square(1, 1, 3, 3), {}}};
    std::vector<model::Segment> atomic{
        seg(0, 0, 2, 0), seg(2, 0, 2, 1), seg(2, 1, 2, 2), seg(2, 2, 1, 2), seg(1, 2, 0, 2), seg(0, 2, 0, 0),
        seg(1, 1, 2, 1), seg(2, 1, 3, 1), seg(3, 1, 3, 3), seg(3, 3, 1, 3), seg(1, 3, 1, 2), seg(1, 2, 1, 1),
    };
};

TEST(OrientedBoundaryEdges, OverlappingSquaresForEveryOperation) {
    const OverlappingSquares squares;
    struct Case { model::BooleanOp op; std::vector<model::Segment> want; };
    const Case cases[] = {
        {model::BooleanOp::Union,
         {seg(0, 0, 2, 0), seg(0, 2, 0, 0), seg(1, 2, 0, 2), seg(1, 3, 1, 2), seg(2, 0, 2, 1), seg(2, 1, 3, 1),
          seg(3, 1, 3, 3), seg(3, 3, 1, 3)}},
        // The inner edges, each in its own direction: the common square runs
        // counter-clockwise.
        {model::BooleanOp::Intersection, {seg(1, 1, 2, 1), seg(1, 2, 1, 1), seg(2, 1, 2, 2), seg(2, 2, 1, 2)}},
        // B's edges inside A are reversed: the L-shape's interior lies on their right.
        {model::BooleanOp::Difference,
         {seg(0, 0, 2, 0), seg(0, 2, 0, 0), seg(1, 1, 1, 2), seg(1, 2, 0, 2), seg(2, 0, 2, 1), seg(2, 1, 1, 1)}},
        {model::BooleanOp::SymmetricDifference,
         {seg(0, 0, 2, 0), seg(0, 2, 0, 0), seg(1, 1, 1, 2), seg(1, 2, 0, 2), seg(1, 2, 2, 2), seg(1, 3, 1, 2),
          seg(2, 0, 2, 1), seg(2, 1, 1, 1), seg(2, 1, 3, 1), seg(2, 2, 2, 1), seg(3, 1, 3, 3), seg(3, 3, 1, 3)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(oriented_boundary_edges(squares.atomic, squares.a, squares.b, c.op, 1.0)), text(c.want))
            << model::debug_render(c.op);
    }
}

TEST(OrientedBoundaryEdges, DuplicatesReversalsAndZeroLengthSegmentsChangeNothing) {
    const OverlappingSquares squares;
    std::vector<model::Segment> noisy;
    // Every segment reversed and listed backwards, each followed by copies in
    // both directions, with zero-length segments between them.
    for (auto it = squares.atomic.rbegin(); it != squares.atomic.rend(); ++it) {
        noisy.push_back({it->end, it->start});
        noisy.push_back({it->start, it->start});
        noisy.push_back(*it);
        noisy.push_back({it->end, it->start});
    }
    for (model::BooleanOp op : {model::BooleanOp::Union, model::BooleanOp::Intersection, model::BooleanOp::Difference,
                         model::BooleanOp::SymmetricDifference}) {
        EXPECT_EQ(text(oriented_boundary_edges(noisy, squares.a, squares.b, op, 1.0)),
                  text(oriented_boundary_edges(squares.atomic, squares.a, squares.b, op, 1.0)))
            << model::debug_render(op);
    }
    EXPECT_EQ(text(oriented_boundary_edges(std::vector<model::Segment>{seg(1, 1, 1, 1)}, squares.a, squares.b,
                                           model::BooleanOp::Union, 1.0)),
              "[]");
}

TEST(OrientedBoundaryEdges, EmptyResultsGiveNoEdges) {
    // Disjoint triangles have no intersection; a triangle inside a larger one
    // leaves nothing when the larger is subtracted.
    const std::vector<model::Polygon> left_triangle{{{{0, 0}, {1, 0}, {0, 1}, {0, 0}}, {}}};
    const std::vector<model::Polygon> right_triangle{{{{3, 0}, {4, 0}, {3, 1}, {3, 0}}, {}}};
    EXPECT_EQ(text(oriented_boundary_edges(
                  joined(ring_edges(left_triangle[0].exterior), ring_edges(right_triangle[0].exterior)),
                  left_triangle, right_triangle, model::BooleanOp::Intersection, 1.0)),
              "[]");
    const std::vector<model::Polygon> small{{{{1, 1}, {2, 1}, {1, 2}, {1, 1}}, {}}};
    const std::vector<model::Polygon> large{{{{0, 0}, {4, 0}, {0, 4}, {0, 0}}, {}}};
    EXPECT_EQ(text(oriented_boundary_edges(joined(ring_edges(small[0].exterior), ring_edges(large[0].exterior)),
                                           small, large, model::BooleanOp::Difference, 1.0)),
              "[]");
    EXPECT_EQ(text(oriented_boundary_edges({}, small, large, model::BooleanOp::Union, 1.0)), "[]");
}

TEST(OrientedBoundaryEdges, SortedByBitPatternKeys) {
    // Around the origin: points with negative x sort after those with positive
    // x, and within x = 1, y = 1 before y = -1.
    const std::vector<model::Polygon> a{{square(-1, -1, 1, 1), {}}};
    EXPECT_EQ(text(oriented_boundary_edges(ring_edges(a[0].exterior), a, {}, model::BooleanOp::Union, 1.0)),
              text({seg(1, 1, -1, 1), seg(1, -1, 1, 1), seg(-1, 1, -1, -1), seg(-1, -1, 1, -1)}));
}

TEST(OrientedBoundaryEdges, HolesBoundTheResultFromInside) {
    // A frame: [0,4]^2 with the hole [1,3]^2 listed counter-clockwise like its
    // shell. Union with nothing keeps the hole's edges, clockwise.
    const std::vector<model::Polygon> framed{{square(0, 0, 4, 4), {square(1, 1, 3, 3)}}};
    const auto atomic = joined(ring_edges(framed[0].exterior), ring_edges(framed[0].holes[0]));
    EXPECT_EQ(text(oriented_boundary_edges(atomic, framed, {}, model::BooleanOp::Union, 1.0)),
              text({seg(0, 0, 4, 0), seg(0, 4, 0, 0), seg(1, 1, 1, 3), seg(1, 3, 3, 3), seg(3, 1, 1, 1),
                    seg(3, 3, 3, 1), seg(4, 0, 4, 4), seg(4, 4, 0, 4)}));
}

TEST(OrientedBoundaryEdges, PieceSnappedFurtherFromItsEdgeThanHalfAStep) {
    // A's lower edge runs from (0,0) to (40,1), below B's corners (20,1) and
    // (23,1) but within half a step of both, so snap rounding bends it
    // through them. At x = 21.5 the edge is at 0.5375 while its middle piece
    // runs at 1: a point 0.45 below the piece still lies above the edge. B,
    // notched down to (22,2) between those corners, lies in A and leaves the
    // triangle under the notch to A alone, so the middle piece bounds every
    // result with A's interior but not B's above it.
    const std::vector<model::Polygon> a{{{{0, 0}, {40, 1}, {20, 10}, {0, 0}}, {}}};
    const std::vector<model::Polygon> b{{{{20, 1}, {22, 2}, {23, 1}, {24, 6}, {19, 6}, {20, 1}}, {}}};
    const std::vector<model::Segment> atomic = joined(
        {seg(0, 0, 20, 1), seg(20, 1, 23, 1), seg(23, 1, 40, 1), seg(40, 1, 20, 10), seg(20, 10, 0, 0)},
        ring_edges(b[0].exterior));
    const std::vector<model::Segment> a_alone{seg(0, 0, 20, 1),   seg(19, 6, 24, 6), seg(20, 1, 19, 6), seg(20, 1, 23, 1),
                                       seg(20, 10, 0, 0),  seg(22, 2, 20, 1), seg(23, 1, 22, 2), seg(23, 1, 40, 1),
                                       seg(24, 6, 23, 1),  seg(40, 1, 20, 10)};
    struct Case { model::BooleanOp op; std::vector<model::Segment> want; };
    const Case cases[] = {
        {model::BooleanOp::Union,
         {seg(0, 0, 20, 1), seg(20, 1, 23, 1), seg(20, 10, 0, 0), seg(23, 1, 40, 1), seg(40, 1, 20, 10)}},
        {model::BooleanOp::Intersection,
         {seg(19, 6, 20, 1), seg(20, 1, 22, 2), seg(22, 2, 23, 1), seg(23, 1, 24, 6), seg(24, 6, 19, 6)}},
        // A with B cut out, B's edges reversed.
        {model::BooleanOp::Difference, a_alone},
        {model::BooleanOp::SymmetricDifference, a_alone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(oriented_boundary_edges(atomic, a, b, c.op, 1.0)), text(c.want)) << model::debug_render(c.op);
    }
}

TEST(OrientedBoundaryEdges, CopiesOfAPieceWithinOneOperand) {
    // Two copies of a piece in opposite directions put the same operand on
    // both of its sides: two squares of one set sharing an edge, and a spike
    // that snapping flattened onto itself.
    struct Case { const char* name; std::vector<model::Polygon> a; std::vector<model::Segment> want; };
    const Case cases[] = {
        {"squares sharing an edge",
         {{square(0, 0, 1, 1), {}}, {square(1, 0, 2, 1), {}}},
         {seg(0, 0, 1, 0), seg(0, 1, 0, 0), seg(1, 0, 2, 0), seg(1, 1, 0, 1), seg(2, 0, 2, 1), seg(2, 1, 1, 1)}},
        {"flattened spike",
         {{{{0, 0}, {2, 0}, {2, 2}, {1, 2}, {1, 3}, {1, 2}, {0, 2}, {0, 0}}, {}}},
         {seg(0, 0, 2, 0), seg(0, 2, 0, 0), seg(1, 2, 0, 2), seg(2, 0, 2, 2), seg(2, 2, 1, 2)}},
    };
    for (const Case& c : cases) {
        std::vector<model::Segment> atomic;
        for (const model::Polygon& polygon : c.a) atomic = joined(atomic, ring_edges(polygon.exterior));
        EXPECT_EQ(text(oriented_boundary_edges(atomic, c.a, {}, model::BooleanOp::Union, 1.0)), text(c.want)) << c.name;
        // Seen from the other operand's side, nothing of the set remains.
        EXPECT_EQ(text(oriented_boundary_edges(atomic, {}, c.a, model::BooleanOp::Difference, 1.0)), "[]") << c.name;
    }
}

TEST(OrientedBoundaryEdges, SliverOneGridStepWide) {
    // At the grid of coordinates of magnitude 1 (step 2^-46) a strip one step
    // high still has its interior beside every edge.
    const double s = 0x1p-46;
    const std::vector<model::Polygon> strip{{{{0, 0}, {1, 0}, {1, s}, {0, s}, {0, 0}}, {}}};
    EXPECT_EQ(text(oriented_boundary_edges(ring_edges(strip[0].exterior), strip, {}, model::BooleanOp::Union, s)),
              text({seg(0, 0, 1, 0), seg(0, s, 0, 0), seg(1, 0, 1, s), seg(1, s, 0, s)}));
}

}  // namespace
}  // namespace qv::vector::overlay::faces
