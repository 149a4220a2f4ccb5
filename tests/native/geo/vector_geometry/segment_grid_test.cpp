#include "geo/vector_geometry/segment_grid.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace qv::geo::vector_geometry {
// Named: the tests of this folder share one translation unit.
namespace segment_grid_cases {

using vector::geometry::Coord;

GridSegment segment(double ax, double ay, double bx, double by) { return {{ax, ay}, {bx, by}}; }
GridSegment point(double x, double y) { return {{x, y}, {x, y}}; }

TEST(SegmentGrid, MeasuresBetweenSegmentsThroughTheirEndsOrZeroWhereTheyCross) {
    EXPECT_DOUBLE_EQ(segment_segment_distance(segment(0, 0, 2, 0), segment(1, 1, 1, 3)), 1.0);
    EXPECT_DOUBLE_EQ(segment_segment_distance(segment(0, 0, 2, 0), segment(1, -1, 1, 1)), 0.0);
    EXPECT_DOUBLE_EQ(segment_segment_distance(segment(0, 0, 2, 0), segment(3, 0, 5, 0)), 1.0);
    EXPECT_DOUBLE_EQ(segment_segment_distance(segment(0, 0, 2, 0), point(1, -0.5)), 0.5);
}

// A ring of short edges round the unit square's border, so that most cells
// of the grid hold a few of them and the middle none.
std::vector<GridSegment> square_border(int per_side) {
    std::vector<GridSegment> edges;
    const Coord corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (int side = 0; side < 4; ++side) {
        const Coord a = corners[side], b = corners[side + 1];
        for (int k = 0; k < per_side; ++k) {
            const double s = static_cast<double>(k) / per_side, t = static_cast<double>(k + 1) / per_side;
            edges.push_back({{a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s}, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}});
        }
    }
    return edges;
}

TEST(SegmentGrid, FindsASegmentWithinTheReachAndNoneBeyondIt) {
    const std::vector<GridSegment> edges = square_border(50);
    const auto frame = grid_frame(edges, 0.5, 0.05);
    ASSERT_TRUE(frame.has_value());
    const auto grid = SegmentGrid::build(*frame, edges, 16 * edges.size());
    ASSERT_TRUE(grid.has_value());
    std::size_t work = 0;
    // The centre is 0.5 from every side.
    EXPECT_FALSE(grid->any_within(point(0.5, 0.5), 0.49, work));
    EXPECT_TRUE(grid->any_within(point(0.5, 0.5), 0.5, work));
    // Outside the frame's cells, beyond a corner: sqrt(0.02) away.
    EXPECT_FALSE(grid->any_within(point(1.1, 1.1), 0.14, work));
    EXPECT_TRUE(grid->any_within(point(1.1, 1.1), 0.1415, work));
    // A segment across the middle, and one crossing a side.
    EXPECT_FALSE(grid->any_within(segment(0.3, 0.5, 0.7, 0.5), 0.29, work));
    EXPECT_TRUE(grid->any_within(segment(0.3, 0.5, 0.7, 0.5), 0.3, work));
    EXPECT_TRUE(grid->any_within(segment(0.5, 0.5, 0.5, 1.5), 0.0, work));
    // Every question looked at some segments, and far fewer than all.
    EXPECT_GT(work, 0u);
    EXPECT_LT(work, 7 * edges.size());
}

TEST(SegmentGrid, RefusesSegmentsThatWouldFillMoreSlotsThanItsBudget) {
    // Long diagonals over a fine grid: each spans a row of cells.
    std::vector<GridSegment> edges = square_border(200);
    for (int k = 0; k < 10; ++k) edges.push_back(segment(0, 0.1 * k, 1, 1 - 0.1 * k));
    const auto frame = grid_frame(edges, 0.0, 1e-3);
    ASSERT_TRUE(frame.has_value());
    EXPECT_FALSE(SegmentGrid::build(*frame, edges, edges.size()).has_value());
    EXPECT_TRUE(SegmentGrid::build(*frame, edges, 1000 * edges.size()).has_value());
}

TEST(SegmentGrid, KeepsItsCellsToAFewASegmentWhateverTheSmallestCell) {
    // Two segments far apart: a cell of 1e-9 would ask for 1e24 cells.
    const std::vector<GridSegment> edges = {segment(0, 0, 1, 0), segment(1e6, 1e6, 1e6 + 1, 1e6)};
    const auto frame = grid_frame(edges, 1.0, 1e-9);
    ASSERT_TRUE(frame.has_value());
    EXPECT_LE(frame->columns * frame->rows, static_cast<std::int64_t>(4 * edges.size() + 16));
    EXPECT_FALSE(grid_frame({}, 1.0, 1.0).has_value());
    EXPECT_FALSE(grid_frame(edges, 1.0, 0.0).has_value());
}

}  // namespace segment_grid_cases
}  // namespace qv::geo::vector_geometry
