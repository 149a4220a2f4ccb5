#include "terrain/clipmap/morph_target.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv::terrain::clipmap {
namespace {

TEST(MorphTarget, LinesBracketAValue) {
    const std::vector<float> lines{-6.0f, -4.0f, 0.0f, 4.0f, 6.0f};
    struct Case {
        const char* name;
        float value;
        LineBracket expected;
    };
    const Case cases[] = {
        {"between two lines", 1.0f, {0.0f, 4.0f, 0.25f}},
        {"next to a boundary line", 5.0f, {4.0f, 6.0f, 0.5f}},
        {"on a line", 4.0f, {4.0f, 4.0f, 0.0f}},
        {"within the tolerance of a line", 4.0005f, {4.0f, 4.0f, 0.0f}},
        {"just past the tolerance", 4.002f, {4.0f, 6.0f, 0.001f}},
        {"below the first line", -7.0f, {-6.0f, -6.0f, 0.0f}},
        {"past the last line", 9.0f, {6.0f, 6.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const LineBracket b = bracket_line(c.value, lines, 0.001f);
        EXPECT_EQ(b.low, c.expected.low) << c.name;
        EXPECT_EQ(b.high, c.expected.high) << c.name;
        EXPECT_NEAR(b.place, c.expected.place, 1e-6f) << c.name;
    }
    const LineBracket none = bracket_line(2.5f, {}, 0.001f);
    EXPECT_EQ(none.low, 2.5f);
    EXPECT_EQ(none.high, 2.5f);
    EXPECT_TRUE(std::isnan(bracket_line(std::numeric_limits<float>::quiet_NaN(), lines, 0.001f).low));
}

TEST(MorphTarget, APlanarTargetBracketsEachAxisAndInterpolatesBilinearly) {
    const std::vector<float> xs{0.0f, 4.0f, 8.0f};
    const std::vector<float> ys{-6.0f, 0.0f, 4.0f, 6.0f};
    // On the coarser ring's edge x = 8: one column, between rows 0 and 4.
    const MorphTarget edge = planar_morph_target({8.0f, 1.0f}, xs, ys, 1e-5f);
    EXPECT_EQ(edge, (MorphTarget{{8.0f, 0.0f}, {8.0f, 4.0f}, {0.0f, 0.25f}}));
    // Heights low-low, high-low, low-high, high-high: a place of (0, 0.25)
    // reads the low column only.
    EXPECT_FLOAT_EQ(morph_target_height(edge, 10.0f, 10.0f, 30.0f, 30.0f), 15.0f);
    const MorphTarget inside = planar_morph_target({2.0f, 5.0f}, xs, ys, 1e-5f);
    EXPECT_EQ(inside, (MorphTarget{{0.0f, 4.0f}, {4.0f, 6.0f}, {0.5f, 0.5f}}));
    EXPECT_FLOAT_EQ(morph_target_height(inside, 0.0f, 4.0f, 8.0f, 12.0f), 6.0f);
    // A target that moves nothing reads its own place.
    EXPECT_EQ(fixed_morph_target({1.0f, 2.0f}), (MorphTarget{{1.0f, 2.0f}, {1.0f, 2.0f}, {0.0f, 0.0f}}));
}

TEST(MorphTarget, BlendsByTheWeightAndSkirtsTakeTheTargetWhole) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(morph_blend(10.0f, 20.0f, 0.0f), 10.0f);
    EXPECT_EQ(morph_blend(10.0f, 20.0f, 0.25f), 12.5f);
    EXPECT_EQ(morph_blend(10.0f, 20.0f, 1.0f), 20.0f);
    EXPECT_EQ(morph_blend(10.0f, 20.0f, 4.0f), 20.0f);
    EXPECT_EQ(morph_blend(10.0f, 20.0f, -3.0f), 20.0f);
    EXPECT_EQ(morph_blend(10.0f, 20.0f, nan), 10.0f);
}

}  // namespace
}  // namespace qv::terrain::clipmap
