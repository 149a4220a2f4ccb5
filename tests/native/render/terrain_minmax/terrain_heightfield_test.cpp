#include "render/terrain_minmax/terrain_heightfield.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/util/half_float.hpp"

namespace qv::render::terrain_minmax::heightfield_test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct ShapeCase {
    std::uint32_t width;
    std::uint32_t height;
    std::pair<std::uint32_t, std::uint32_t> level0;
    std::size_t level_count;
};

class MinMaxMipsShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(MinMaxMipsShape, LevelZeroIsThePaddedCellGridAndTheLastIsOneByOne) {
    const ShapeCase& c = GetParam();
    const std::vector<float> heights(std::size_t{c.width} * c.height, 2.5f);
    auto mips = build_minmax_mips(heights, c.width, c.height);
    ASSERT_TRUE(mips.ok()) << mips.error().full_text();
    EXPECT_EQ(mips->cells, std::make_pair(c.width - 1, c.height - 1));
    ASSERT_EQ(mips->levels.size(), c.level_count);
    ASSERT_EQ(mips->level_sizes.size(), c.level_count);
    EXPECT_EQ(mips->level_sizes.front(), c.level0);
    EXPECT_EQ(mips->level_sizes.back(), std::make_pair(1u, 1u));
    for (std::size_t l = 0; l < c.level_count; ++l)
        EXPECT_EQ(mips->levels[l].size(), std::size_t{mips->level_sizes[l].first} * mips->level_sizes[l].second);
    EXPECT_EQ(mips->levels.back()[0], std::make_pair(2.5f, 2.5f));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MinMaxMipsShape,
                         ::testing::Values(ShapeCase{2, 2, {1, 1}, 1}, ShapeCase{1025, 513, {1024, 512}, 11},
                                           ShapeCase{4, 3, {4, 2}, 3}, ShapeCase{2, 9, {1, 8}, 4},
                                           ShapeCase{8193, 2, {8192, 1}, 14}));

TEST(MinMaxMips, PaddingEntriesHoldTheEmptyRangeAndParentsBoundTheirCells) {
    // 4 x 3 samples, heights 10 * row + column: 3 x 2 cells padded to 4 x 2.
    std::vector<float> heights;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) heights.push_back(10.0f * r + c);
    auto mips = build_minmax_mips(heights, 4, 3);
    ASSERT_TRUE(mips.ok());
    const auto& level0 = mips->levels[0];
    EXPECT_EQ(level0[0 * 4 + 3], std::make_pair(kInf, -kInf));
    EXPECT_EQ(level0[1 * 4 + 3], std::make_pair(kInf, -kInf));
    EXPECT_EQ(level0[1 * 4 + 1], std::make_pair(11.0f, 22.0f));  // corners 11, 12, 21, 22
    EXPECT_EQ(mips->levels[1][1], std::make_pair(2.0f, 23.0f));  // cell column 2 alone
    EXPECT_EQ(mips->levels[2][0], std::make_pair(0.0f, 23.0f));
}

struct RefusalCase {
    std::size_t count;
    std::uint32_t width;
    std::uint32_t height;
    bool with_nan;
    std::string message;
};

class MinMaxMipsRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MinMaxMipsRefusal, IsAnUploadErrorWithItsText) {
    const RefusalCase& c = GetParam();
    std::vector<float> heights(c.count, 0.0f);
    if (c.with_nan) heights[1] = std::nanf("");
    auto mips = build_minmax_mips(heights, c.width, c.height);
    ASSERT_FALSE(mips.ok());
    EXPECT_EQ(mips.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(mips.error().message(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MinMaxMipsRefusal,
    ::testing::Values(RefusalCase{5, 1, 5, false, "terrain heightfield must be at least 2x2 texels, got 1x5"},
                      RefusalCase{5, 2, 3, false, "heightfield length 5 does not match 2x3"},
                      RefusalCase{4, 2, 2, true, "terrain heightfield contains non-finite samples"},
                      RefusalCase{8194 * 2, 8194, 2, false,
                                  "terrain heightfield supports at most 8192 cells per side, got 8193x1"},
                      RefusalCase{2 * 8194, 2, 8194, false,
                                  "terrain heightfield supports at most 8192 cells per side, got 1x8193"}));

float widened(std::uint16_t bits) { return foundation::util::half_to_float(bits); }

TEST(HalfBounds, ExactHalvesStayAndOthersMoveOutward) {
    // 0.1 is no half: the bounds are the two halves around it.
    EXPECT_LT(widened(half_lower_bound(0.1f)), 0.1f);
    EXPECT_GT(widened(half_upper_bound(0.1f)), 0.1f);
    EXPECT_EQ(half_upper_bound(0.1f) - half_lower_bound(0.1f), 1);
    for (const float exact : {0.0f, 1.0f, -2.5f, 65504.0f, -65504.0f}) {
        EXPECT_EQ(half_lower_bound(exact), foundation::util::float_to_half(exact)) << exact;
        EXPECT_EQ(half_upper_bound(exact), foundation::util::float_to_half(exact)) << exact;
    }
    // Values that round to a zero step past it to the smallest subnormal.
    EXPECT_EQ(half_lower_bound(-1e-10f), 0x8001u);
    EXPECT_EQ(half_upper_bound(1e-10f), 0x0001u);
    EXPECT_EQ(half_lower_bound(1e-10f), 0x0000u);
    EXPECT_EQ(half_upper_bound(-1e-10f), 0x8000u);
    EXPECT_EQ(half_lower_bound(-kInf), 0xfc00u);
    EXPECT_EQ(half_upper_bound(kInf), 0x7c00u);
    EXPECT_EQ(half_lower_bound(kInf), 0x7c00u);
    EXPECT_EQ(half_upper_bound(-kInf), 0xfc00u);
}

TEST(HalfBounds, TheTexelPutsTheMinimumInTheLowHalf) {
    const std::uint32_t texel = half_bounds_texel({0.1f, 0.1f});
    EXPECT_EQ(texel & 0xffffu, half_lower_bound(0.1f));
    EXPECT_EQ(texel >> 16, half_upper_bound(0.1f));
    EXPECT_EQ(half_bounds_texel({kInf, -kInf}), 0xfc007c00u);  // the empty range stays empty
}

}  // namespace
}  // namespace qv::render::terrain_minmax::heightfield_test
