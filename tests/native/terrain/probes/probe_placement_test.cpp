/*
 * Pins where probes are placed on a grid and how the ground height under each is sampled. The
 * grid's origin and spacing come from the caller or are derived from the terrain span; each
 * probe's z is then the sampled height times the z scale, plus the offset. Missing or unusable
 * heights count as 0, so such a probe sits at its offset.
 */
#include "terrain/probes/probe_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace qv::terrain::probes;

TEST(ProbePlacement, ZeroDimsGiveOneProbeAtTheOriginWithSpanSpacing) {
    // A dimension of 0 is raised to 1. A single probe has no gap to divide the span by, so the
    // spacing is the whole span of 2.
    const ProbePlacement p = resolve_placement_from_grid({0, 0}, std::nullopt, std::nullopt, {}, 5.0f, 2.0f, 1.0f);
    ASSERT_EQ(p.positions_ws.size(), 1u);
    EXPECT_EQ(p.positions_ws[0], (qv::foundation::math::Vec3{0.0f, 0.0f, 5.0f}));
    EXPECT_EQ(p.grid.dims, (std::array<std::uint32_t, 2>{1, 1}));
    EXPECT_EQ(p.grid.spacing, (qv::foundation::math::Vec2{2.0f, 2.0f}));
    EXPECT_EQ(p.grid.origin, (qv::foundation::math::Vec2{0.0f, 0.0f}));
}

TEST(ProbePlacement, DefaultGridSpansTheTerrainEdgeToEdge) {
    const ProbePlacement p = resolve_placement_from_grid({8, 8}, std::nullopt, std::nullopt, {}, 5.0f, 1.0f, 1.0f);
    ASSERT_EQ(p.positions_ws.size(), 64u);
    EXPECT_EQ(p.grid.origin, (qv::foundation::math::Vec2{-0.5f, -0.5f}));
    // Eight probes leave seven gaps, so the outer ones land exactly on the edges. Positions run
    // along x first, which puts index 8 at the start of the second row.
    EXPECT_FLOAT_EQ(p.grid.spacing[0], 1.0f / 7.0f);
    EXPECT_FLOAT_EQ(p.grid.spacing[1], 1.0f / 7.0f);
    EXPECT_FLOAT_EQ(p.positions_ws[7][0], 0.5f);   // last of the first row
    EXPECT_FLOAT_EQ(p.positions_ws[8][1], -0.5f + 1.0f / 7.0f);  // second row
}

TEST(ProbePlacement, GivenOriginAndSpacingAreKept) {
    const ProbePlacement p =
        resolve_placement_from_grid({2, 1}, qv::foundation::math::Vec2{3.0f, 4.0f}, qv::foundation::math::Vec2{0.5f, 9.0f}, {}, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(p.positions_ws[1], (qv::foundation::math::Vec3{3.5f, 4.0f, 1.0f}));
}

TEST(ProbePlacement, HeightsAreScaledAndNonFiniteSamplesDropOut) {
    const float nan = std::nanf("");
    // 2 x 2: the probe at the centre blends all four samples.
    const std::vector<float> heights{1.0f, 3.0f, nan, 5.0f};
    const HeightGrid grid{heights, 2, 2};
    // Each sample weighs 0.25. Without the NaN the sum is 0.25 + 0.75 + 1.25 = 2.25, divided by
    // the remaining weight of 0.75.
    EXPECT_FLOAT_EQ(placement_height(grid, 0.0f, 0.0f, 1.0f), 3.0f);
    const ProbePlacement p = resolve_placement_from_grid({1, 1}, std::nullopt, std::nullopt, grid, 5.0f, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(p.positions_ws[0][2], 3.0f * 2.0f + 5.0f);
    // All four missing: the probe sits at its offset.
    const std::vector<float> all_nan(4, nan);
    EXPECT_EQ(placement_height({all_nan, 2, 2}, 0.0f, 0.0f, 1.0f), 0.0f);
    // Outside the square the position clamps to the edge.
    EXPECT_FLOAT_EQ(placement_height(grid, -10.0f, -10.0f, 1.0f), 1.0f);
}

TEST(ProbePlacement, SingleRowUsesTheFirstSample) {
    const std::vector<float> row{7.0f, 1.0f, 1.0f};
    // x = 0.4 lies near the right end, where blending would give 1; a grid one sample high skips
    // blending.
    EXPECT_EQ(placement_height({row, 3, 1}, 0.4f, 0.0f, 1.0f), 7.0f);
    const std::vector<float> bad_first{std::nanf(""), 1.0f};
    // The finite neighbour does not stand in for a bad first sample.
    EXPECT_EQ(placement_height({bad_first, 2, 1}, 0.0f, 0.0f, 1.0f), 0.0f);
}

TEST(ProbePlacement, TooFewSamplesCountAsNoHeights) {
    const std::vector<float> short_grid{1.0f, 2.0f, 3.0f};  // 2 x 2 declared
    EXPECT_EQ(placement_height({short_grid, 2, 2}, 0.0f, 0.0f, 1.0f), 0.0f);
}

}  // namespace
