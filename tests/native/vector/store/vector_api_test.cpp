/*
 * Tests the vector store from three sides: adding and refusing definitions, reading rows from
 * strided arrays, and the lock around the global store. Points are stored one by one until the
 * first refused one, whereas a polyline, polygon or graph is checked completely before it takes an
 * id. Ids start at 1 and keep rising even across clear. An exception thrown while the global store
 * is locked makes later accesses fail.
 */
#include "vector/store/vector_api.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "vector/store/coordinate_rows.hpp"

namespace qv::vector::store {
namespace {

PointDef point(float x, float y, float size = 4.0f) {
    PointDef p;
    p.position = {x, y};
    p.style.point_size = size;
    return p;
}

TEST(VectorApi, PointsBeforeARefusedOneStayStored) {
    VectorApi api;
    const float inf = std::numeric_limits<float>::infinity();
    // The third of four points is refused: the two before it stay and take ids 1 and 2, and the
    // valid fourth is never reached. Hence a count of 2 and a next id of 3.
    auto refused = api.add_points({point(0, 0), point(1, 1), point(2, 2, inf), point(3, 3)});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(refused.error().message(), "Point size must be positive and finite, got inf");
    EXPECT_EQ(api.counts(), (std::array<std::size_t, 4>{0, 0, 2, 0}));
    EXPECT_EQ(api.next_id(), 3u);
    auto nan = api.add_points({point(std::nanf(""), -0.5f)});
    EXPECT_EQ(nan.error().message(), "Point has non-finite coordinates: (NaN, -0.5)");
    EXPECT_EQ(api.add_points({point(0, 0, std::nanf(""))}).error().message(),
              "Point size must be positive and finite, got NaN");
}

TEST(VectorApi, DefinitionsAreCheckedWholeBeforeTheyTakeAnId) {
    VectorApi api;
    const float inf = std::numeric_limits<float>::infinity();
    PolylineDef line;
    line.path = {{0, 0}, {1, 1}, {inf, 2}};
    EXPECT_EQ(api.add_polylines({line}).error().message(), "Polyline vertex 2 has non-finite coordinates: (inf, 2)");
    PolygonDef polygon;
    polygon.exterior = {{0, 0}, {4, 0}, {4, 4}};
    // The first hole is good and the second fails at its last vertex, so the message has to number
    // both the hole and the vertex.
    polygon.holes = {{{1, 1}, {2, 1}, {2, 2}}, {{1, 1}, {2, 1}, {2, -inf}}};
    EXPECT_EQ(api.add_polygons({polygon}).error().message(), "Polygon hole 1 vertex 2 has non-finite coordinates: (2, -inf)");
    // The bad hole must go first, so that the exterior is the only possible cause of the next
    // error.
    polygon.holes.clear();
    polygon.exterior[1][1] = inf;
    EXPECT_EQ(api.add_polygons({polygon}).error().message(),
              "Polygon exterior vertex 1 has non-finite coordinates: (4, inf)");
    GraphDef graph;
    graph.nodes = {{0, 0}, {inf, 0}};
    EXPECT_EQ(api.add_graph(graph).error().message(), "Graph node 1 has non-finite coordinates: (inf, 0)");
    // Node 1 is repaired so that the check gets as far as the edges. With two nodes the valid
    // indices are 0 and 1, so both ends of edge {2, 5} are out of range.
    graph.nodes[1] = {1, 0};
    graph.edges = {{0, 1}, {2, 5}};
    // The from-node is tested first.
    EXPECT_EQ(api.add_graph(graph).error().message(), "Edge 1 from_node 2 exceeds node count 2");
    // None of the refused definitions above used up an id.
    EXPECT_EQ(api.next_id(), 1u);
    // An edge from a node to itself is accepted.
    graph.edges = {{0, 1}, {1, 1}};
    EXPECT_EQ(api.add_graph(graph).value(), 1u);
    api.clear();
    EXPECT_EQ(api.counts(), (std::array<std::size_t, 4>{0, 0, 0, 0}));
    // Clearing empties the store but does not restart the ids: the graph had 1, so this point gets
    // 2.
    EXPECT_EQ(api.add_points({point(0, 0)}).value(), (std::vector<VectorId>{2}));
}

TEST(CoordinateRows, RowsAreReadThroughTheStrides) {
    // A 3 x 2 Fortran-ordered block: column 0 first.
    const double columns[] = {1.0, 2.0, 3.0, 10.0, 20.0, 30.0};
    // Strides are in bytes: 8 to the next row and 24 to the next column. Row 1 is read at offsets
    // 8 and 32, which hold 2 and 20.
    MatrixView view{reinterpret_cast<const std::byte*>(columns), 3, 2, {8, 24}, false, true};
    auto rows = read_point_rows(view, kPositionRows);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(*rows, (std::vector<VectorPoint>{{1, 10}, {2, 20}, {3, 30}}));
    // With neither contiguity flag set the view is refused, even though its strides are unchanged.
    view.f_contiguous = false;
    EXPECT_EQ(read_point_rows(view, kNodeRows).error().message(),
              "Nodes array must be C-contiguous (row-major); use np.ascontiguousarray()");
    // The largest 32-bit unsigned value must come through unchanged; the reader does not compare
    // it with any node count.
    const std::uint32_t edges[] = {0, 1, 4294967295u, 7};
    const MatrixView edge_view{reinterpret_cast<const std::byte*>(edges), 2, 2, {8, 4}, true, false};
    EXPECT_EQ(read_edge_rows(edge_view).value(), (std::vector<std::array<std::uint32_t, 2>>{{0, 1}, {4294967295u, 7}}));
}

// The fault leaves the global store unusable for later calls in the same process, so this test
// should not share a process with others that use that store.
TEST(VectorStoreLockFreshProcess, AFaultWhileLockedPoisonsTheStore) {
    ASSERT_TRUE(with_global_vector_api([](VectorApi& api) { (void)api.add_points({point(0, 0)}); }).ok());
    // The exception reaches the caller as thrown, and the lock is marked as failed on the way.
    EXPECT_THROW((void)with_global_vector_api([](VectorApi&) { throw std::runtime_error("fault"); }), std::runtime_error);
    bool ran = false;
    auto after = with_global_vector_api([&](VectorApi&) { ran = true; });
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error().message(), "Failed to acquire vector API lock");
    // The refusal comes before the callback is run, so no code sees the half-changed store.
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qv::vector::store
