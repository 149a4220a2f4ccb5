#include "terrain/spike/height_grid_analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv::terrain::spike {
namespace {

using Segment = std::array<float, 4>;  // x0, y0, x1, y1

std::vector<Segment> segments_of(const std::vector<ContourPolyline>& lines) {
    std::vector<Segment> out;
    for (const ContourPolyline& line : lines) {
        EXPECT_EQ(line.points.size(), 2u);
        out.push_back({line.points[0][0], line.points[0][1], line.points[1][0], line.points[1][1]});
    }
    return out;
}

struct CellCase {
    const char* name;
    std::vector<float> corners;  // TL, TR, BL, BR of one 2 x 2 grid
    float level;
    std::vector<Segment> expected;
};

class OneCell : public ::testing::TestWithParam<CellCase> {};

// With dx = 2 and dy = 4 each crossing shows which edge and where on it.
TEST_P(OneCell, CrossesTheEdgesBetweenCornersAboveAndBelow) {
    const CellCase& c = GetParam();
    const std::vector<float> levels{c.level};
    auto lines = contour_segments(c.corners, 2, 2, 2.0f, 4.0f, levels);
    ASSERT_TRUE(lines.ok());
    const std::vector<Segment> got = segments_of(*lines);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        for (int e = 0; e < 4; ++e) EXPECT_NEAR(got[k][e], c.expected[k][e], 1e-6) << c.name << " " << k;
    }
    for (const ContourPolyline& line : *lines) EXPECT_EQ(line.level, c.level);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneCell,
    ::testing::Values(
        // Rising to the right: one vertical line halfway across (case 10).
        CellCase{"ramp", {0, 1, 0, 1}, 0.5f, {{1, 0, 1, 4}}},
        // Only the top-left corner above, crossing a quarter of the way.
        CellCase{"corner", {1, 0, 0, 0}, 0.75f, {{0, 1, 0.5f, 0}}},
        // Equal to the level counts as above: nothing crosses.
        CellCase{"all_equal", {0, 0, 0, 0}, 0.0f, {}},
        // Edges whose ends differ by less than 1e-6 are crossed at their middle.
        CellCase{"flat_edge", {0, 5e-7f, 0, 5e-7f}, 2e-7f, {{1, 0, 1, 4}}},
        // Saddle: the two high corners (TR, BL) are kept apart (case 6).
        CellCase{"saddle", {0, 1, 1, 0}, 0.5f, {{1, 0, 2, 2}, {1, 4, 0, 2}}}));

// A NaN corner counts as below, so the other three make case 14 (T to L);
// the crossings on the NaN corner's edges cannot be placed and stay NaN.
TEST(Contours, ANanCornerCountsAsBelowTheLevel) {
    const std::vector<float> grid{NAN, 1, 1, 1};
    const std::vector<float> levels{0.5f};
    auto lines = contour_segments(grid, 2, 2, 1.0f, 1.0f, levels);
    ASSERT_TRUE(lines.ok());
    ASSERT_EQ(lines->size(), 1u);
    const auto& points = (*lines)[0].points;
    EXPECT_TRUE(std::isnan(points[0][0]));
    EXPECT_EQ(points[0][1], 0.0f);  // on the top edge
    EXPECT_EQ(points[1][0], 0.0f);  // on the left edge
    EXPECT_TRUE(std::isnan(points[1][1]));
}

TEST(Contours, LevelsComeFirstThenRowsThenColumnsAndRepeatsAreKept) {
    // 3 x 2 grid rising along columns: each level crosses one of the two cells.
    const std::vector<float> grid{0, 1, 2, 0, 1, 2};
    const std::vector<float> levels{1.5f, 0.5f, 0.5f};
    auto lines = contour_segments(grid, 3, 2, 1.0f, 1.0f, levels);
    ASSERT_TRUE(lines.ok());
    const std::vector<Segment> got = segments_of(*lines);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_FLOAT_EQ(got[0][0], 1.5f);
    EXPECT_FLOAT_EQ(got[1][0], 0.5f);
    EXPECT_EQ(got[1], got[2]);
}

TEST(Contours, RefusalsNameTheProblem) {
    const std::vector<float> four{0, 1, 0, 1};
    const std::vector<float> levels{0.5f};
    struct Case {
        std::uint32_t w, h;
        float dx, dy;
        std::size_t count;
        const char* message;
    };
    for (const Case& c : {Case{2, 3, 1, 1, 4, "Height array length 4 does not match dimensions 2x3"},
                          Case{4, 1, 1, 1, 4, "Width and height must be at least 2 for contouring"},
                          Case{2, 2, 0, 1, 4, "dx and dy must be positive"},
                          Case{2, 2, 1, -1, 4, "dx and dy must be positive"}}) {
        auto lines = contour_segments(std::span<const float>(four.data(), c.count), c.w, c.h, c.dx, c.dy, levels);
        ASSERT_FALSE(lines.ok());
        EXPECT_EQ(lines.error().message(), c.message);
    }
    EXPECT_TRUE(contour_segments(four, 2, 2, NAN, 1, levels).ok());
}

struct SlopeCase {
    const char* name;
    std::vector<float> grid;  // 3 x 3
    float dx, dy;
    float slope, aspect;      // at every point
};

class SlopeAspectGrid : public ::testing::TestWithParam<SlopeCase> {};

TEST_P(SlopeAspectGrid, PlanesHaveOneSlopeAndAspectEverywhere) {
    const SlopeCase& c = GetParam();
    auto result = compute_slope_aspect(c.grid, 3, 3, c.dx, c.dy);
    ASSERT_TRUE(result.ok());
    for (std::size_t k = 0; k < 9; ++k) {
        EXPECT_NEAR(result->slope[k], c.slope, 1e-4) << c.name << " " << k;
        EXPECT_NEAR(result->aspect[k], c.aspect, 1e-4) << c.name << " " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Planes, SlopeAspectGrid,
    ::testing::Values(
        // Rising 1 per column: falls toward decreasing column index (west).
        SlopeCase{"east_up", {0, 1, 2, 0, 1, 2, 0, 1, 2}, 1, 1, 45, 270},
        SlopeCase{"west_up", {2, 1, 0, 2, 1, 0, 2, 1, 0}, 1, 1, 45, 90},
        // Rising with the row index: falls toward decreasing row index.
        SlopeCase{"rows_up", {0, 0, 0, 1, 1, 1, 2, 2, 2}, 1, 1, 45, 0},
        SlopeCase{"rows_down", {2, 2, 2, 1, 1, 1, 0, 0, 0}, 1, 1, 45, 180},
        // Wider spacing flattens: atan(1/2).
        SlopeCase{"spaced", {0, 1, 2, 0, 1, 2, 0, 1, 2}, 2, 1, 26.565051f, 270},
        SlopeCase{"flat", {3, 3, 3, 3, 3, 3, 3, 3, 3}, 1, 1, 0, 0}));

TEST(SlopeAspect, ANanHeightZeroesEveryPointThatUsesIt) {
    std::vector<float> grid{0, 1, 2, 0, 1, 2, 0, 1, 2};
    grid[4] = NAN;  // the centre: its four edge neighbours difference across it
    auto result = compute_slope_aspect(grid, 3, 3, 1, 1);
    ASSERT_TRUE(result.ok());
    for (std::size_t k : {1u, 3u, 5u, 7u}) {
        EXPECT_EQ(result->slope[k], 0.0f) << k;
        EXPECT_EQ(result->aspect[k], 0.0f) << k;
    }
    // The centre and the corners difference around it.
    for (std::size_t k : {0u, 2u, 4u, 6u, 8u}) {
        EXPECT_NEAR(result->slope[k], 45.0f, 1e-4) << k;
        EXPECT_NEAR(result->aspect[k], 270.0f, 1e-4) << k;
    }
}

TEST(SlopeAspect, RefusalsNameTheProblem) {
    const std::vector<float> six(6, 0.0f);
    auto short_grid = compute_slope_aspect(six, 3, 2, 1, 1);
    ASSERT_FALSE(short_grid.ok());
    EXPECT_EQ(short_grid.error().message(), "Width and height must be at least 3 for finite differences");
    auto wrong = compute_slope_aspect(six, 3, 3, 1, 1);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().message(), "Height array length 6 does not match dimensions 3x3");
    const std::vector<float> nine(9, 0.0f);
    auto spacing = compute_slope_aspect(nine, 3, 3, 1, 0);
    ASSERT_FALSE(spacing.ok());
    EXPECT_EQ(spacing.error().message(), "dx and dy must be positive");
}

}  // namespace
}  // namespace qv::terrain::spike
