#include "render/terrain_minmax/minmax_levels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv::render::terrain_minmax {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// (min, max) of node (x, y) of a level.
std::pair<float, float> node(const MinMaxLevel& level, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * level.width + x) * 2;
    return {level.min_max[i], level.min_max[i + 1]};
}

TEST(MinMaxLevels, CellsHoldTheirCornersAndPaddingBoundsNothing) {
    // 4 x 3 samples: 3 x 2 bilinear cells, padded to 4 x 2; heights 10·row + column.
    std::vector<float> heights;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) heights.push_back(10.0f * r + c);
    auto levels = build_minmax_levels(heights, 4, 3);
    ASSERT_TRUE(levels.ok()) << levels.error().message();
    ASSERT_EQ(levels->size(), 3u);  // 4x2, 2x1, 1x1
    const MinMaxLevel& cells = (*levels)[0];
    EXPECT_EQ(cells.width, 4u);
    EXPECT_EQ(cells.height, 2u);
    // Cell (1, 1) has the corners 11, 12, 21, 22.
    EXPECT_EQ(node(cells, 1, 1), std::make_pair(11.0f, 22.0f));
    EXPECT_EQ(node(cells, 3, 0), std::make_pair(kInf, -kInf));
    const MinMaxLevel& middle = (*levels)[1];
    EXPECT_EQ(middle.width, 2u);
    EXPECT_EQ(middle.height, 1u);
    EXPECT_EQ(node(middle, 1, 0), std::make_pair(2.0f, 23.0f));  // cell 2 only: the padding adds nothing
    EXPECT_EQ(node((*levels)[2], 0, 0), std::make_pair(0.0f, 23.0f));
}

TEST(MinMaxLevels, UnevenAxesHalveToOneButNeverBelow) {
    std::vector<float> heights(std::size_t{2} * 9, 1.0f);  // 1 x 8 cells
    heights[17] = 5.0f;
    auto levels = build_minmax_levels(heights, 2, 9);
    ASSERT_TRUE(levels.ok());
    ASSERT_EQ(levels->size(), 4u);  // 1x8, 1x4, 1x2, 1x1
    for (const MinMaxLevel& level : *levels) EXPECT_EQ(level.width, 1u);
    EXPECT_EQ(node(levels->back(), 0, 0), std::make_pair(1.0f, 5.0f));
}

TEST(MinMaxLevels, RefusesGridsItCannotBound) {
    const std::vector<float> five(5, 0.0f);
    EXPECT_FALSE(build_minmax_levels(five, 1, 5).ok());
    EXPECT_FALSE(build_minmax_levels(five, 2, 2).ok());  // five heights for four samples
    std::vector<float> holed(4, 0.0f);
    holed[2] = std::nanf("");
    auto refused = build_minmax_levels(holed, 2, 2);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
}

TEST(MinMaxLevels, PackingPutsCoarserLevelsInAColumnBesideTheFinest) {
    // 5 x 3 samples: 4 x 2 cells; levels 4x2, 2x1, 1x1.
    std::vector<float> heights;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) heights.push_back(10.0f * r + c);
    auto levels = build_minmax_levels(heights, 5, 3);
    ASSERT_TRUE(levels.ok());
    const MinMaxLevel packed = pack_levels(*levels);
    EXPECT_EQ(packed.width, 6u);   // 4 + the column of width 2
    EXPECT_EQ(packed.height, 2u);  // max(2, 1 + 1)
    EXPECT_EQ(node(packed, 3, 1), node((*levels)[0], 3, 1));
    EXPECT_EQ(node(packed, 5, 0), node((*levels)[1], 1, 0));
    EXPECT_EQ(node(packed, 4, 1), node((*levels)[2], 0, 0));
    EXPECT_EQ(node(packed, 5, 1), std::make_pair(kInf, -kInf));  // covered by no level
}

}  // namespace
}  // namespace qv::render::terrain_minmax
