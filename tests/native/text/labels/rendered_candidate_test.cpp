#include "text/labels/rendered_candidate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace qv::text::labels {
namespace {

TEST(RenderedCandidate, AnUnturnedGlyphIsItsOwnBox) {
    const std::vector<RenderedGlyphRect> glyphs = {{0, 0, 10, 2, 0}};
    const auto c = candidate_from_rendered_glyphs(9, glyphs, 0.75f);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->min_x, 0.0f);
    EXPECT_EQ(c->min_y, 0.0f);
    EXPECT_EQ(c->max_x, 10.0f);
    EXPECT_EQ(c->max_y, 2.0f);
    EXPECT_EQ(c->center_x, 5.0f);
    EXPECT_EQ(c->center_y, 1.0f);
    EXPECT_EQ(c->label_id, 9u);
    EXPECT_EQ(c->caller_value, 0.75f);
    EXPECT_EQ(c->reserved_a, 0.0f);
    EXPECT_EQ(c->reserved_b, 0.0f);
    EXPECT_FALSE(c->flag_a);
    EXPECT_TRUE(c->flag_b);
}

TEST(RenderedCandidate, AQuarterTurnSwapsTheExtentsAboutTheCentre) {
    const std::vector<RenderedGlyphRect> glyphs = {{0, 0, 10, 2, static_cast<float>(std::numbers::pi / 2)}};
    const auto c = candidate_from_rendered_glyphs(1, glyphs, 0.0f);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->min_x, 4.0f, 1e-5);
    EXPECT_NEAR(c->min_y, -4.0f, 1e-5);
    EXPECT_NEAR(c->max_x, 6.0f, 1e-5);
    EXPECT_NEAR(c->max_y, 6.0f, 1e-5);
}

TEST(RenderedCandidate, GlyphsAreUnited) {
    const std::vector<RenderedGlyphRect> glyphs = {{0, 0, 4, 4, 0}, {10, -2, 12, 3, 0}};
    const auto c = candidate_from_rendered_glyphs(1, glyphs, 0.0f);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->min_x, 0.0f);
    EXPECT_EQ(c->min_y, -2.0f);
    EXPECT_EQ(c->max_x, 12.0f);
    EXPECT_EQ(c->max_y, 4.0f);
    EXPECT_EQ(c->center_x, 6.0f);
    EXPECT_EQ(c->center_y, 1.0f);
}

TEST(RenderedCandidate, OneBadGlyphGivesNothing) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float big = std::numeric_limits<float>::max();
    const RenderedGlyphRect good{0, 0, 4, 4, 0};
    const RenderedGlyphRect bad[] = {
        {3, 0, 3, 2, 0},       // x0 = x1
        {0, 2, 4, 2, 0},       // y0 = y1
        {5, 0, 3, 2, 0},       // reversed
        {nan, 0, 4, 2, 0},     {0, 0, inf, 2, 0}, {0, 0, 4, 2, nan}, {0, 0, 4, 2, inf},
        {-big, -big, big, big, 0.5f},  // turned, the box is beyond the float range
    };
    EXPECT_FALSE(candidate_from_rendered_glyphs(1, {}, 0.0f));
    for (const RenderedGlyphRect& g : bad) {
        const std::vector<RenderedGlyphRect> glyphs = {good, g};
        EXPECT_FALSE(candidate_from_rendered_glyphs(1, glyphs, 0.0f)) << g.x0 << ' ' << g.y0 << ' ' << g.x1 << ' ' << g.y1;
    }
}

}  // namespace
}  // namespace qv::text::labels
