#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <memory>
#include <vector>

#include "dejavu_chain.hpp"
#include "text/msdf/msdf_atlas.hpp"

namespace qv::text::msdf {
namespace {

using testing::dejavu;

// A square glyph of side `side` with its top-left corner at (x, y), with
// the cell that a pad of `pad` gives it.
PreparedGlyph square(float x, float y, float side, std::uint32_t pad, std::uint32_t codepoint = 0) {
    PreparedGlyph g;
    g.contours = {{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}}};
    g.min = {x, y};
    g.max = {x + side, y + side};
    g.codepoint = codepoint;
    g.advance = side;
    const auto extent = static_cast<std::uint32_t>(std::ceil(side));
    g.cell_width = g.cell_height = extent + 2 * pad;
    return g;
}

PreparedGlyph blank(std::uint32_t pad) {
    PreparedGlyph g;
    g.cell_width = g.cell_height = 1 + 2 * pad;
    return g;
}

BakedMsdfAtlas bake(std::vector<PreparedGlyph> glyphs, std::uint32_t padding, float px_range, float font_size = 32) {
    auto atlas = bake_prepared(BakeClock::now(), std::move(glyphs), padding, font_size, px_range);
    EXPECT_TRUE(atlas.ok());
    return std::move(*atlas);
}

std::uint8_t median_byte(const BakedMsdfAtlas& a, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * a.width + x) * 3;
    const std::uint8_t r = a.msdf[i], g = a.msdf[i + 1], b = a.msdf[i + 2];
    return std::min(std::max(r, std::min(g, b)), std::max(g, b));
}

TEST(BakePrepared, NoGlyphsIsOneZeroPixel) {
    const auto atlas = bake({}, 4, 8);
    EXPECT_EQ(atlas.width, 1u);
    EXPECT_EQ(atlas.height, 1u);
    EXPECT_EQ(atlas.msdf, (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_EQ(atlas.sdf, (std::vector<std::uint8_t>{0}));
    EXPECT_TRUE(atlas.glyphs.empty());
    EXPECT_FLOAT_EQ(atlas.line_height, 38.4f);
    EXPECT_FLOAT_EQ(atlas.baseline, 32.0f);
    EXPECT_FLOAT_EQ(atlas.px_range, 8.0f);
}

TEST(BakePrepared, GridColumnsAndRowsFollowTheGlyphCount) {
    struct Case {
        std::size_t glyphs;
        std::uint32_t columns, rows;
    };
    for (const Case c : {Case{1, 1, 1}, Case{2, 2, 1}, Case{4, 2, 2}, Case{5, 3, 2}, Case{10, 4, 3}}) {
        std::vector<PreparedGlyph> glyphs;
        for (std::size_t i = 0; i < c.glyphs; ++i) glyphs.push_back(square(0, -6, 6, 3));
        const auto atlas = bake(std::move(glyphs), 1, 2);
        EXPECT_EQ(atlas.width, c.columns * 12) << c.glyphs;
        EXPECT_EQ(atlas.height, c.rows * 12) << c.glyphs;
        ASSERT_EQ(atlas.glyphs.size(), c.glyphs);
        const BakedGlyph& last = atlas.glyphs.back();
        EXPECT_EQ(last.x, ((c.glyphs - 1) % c.columns) * 12) << c.glyphs;
        EXPECT_EQ(last.y, ((c.glyphs - 1) / c.columns) * 12) << c.glyphs;
    }
}

TEST(BakePrepared, UnusedCellsOfFiveGlyphsStayZero) {
    std::vector<PreparedGlyph> glyphs;
    for (int i = 0; i < 5; ++i) glyphs.push_back(square(0, -6, 6, 3));
    const auto atlas = bake(std::move(glyphs), 1, 2);
    ASSERT_EQ(atlas.width, 36u);
    ASSERT_EQ(atlas.height, 24u);
    for (std::uint32_t y = 12; y < 24; ++y)
        for (std::uint32_t x = 24; x < 36; ++x) {
            const std::size_t i = std::size_t{y} * 36 + x;
            ASSERT_EQ(atlas.sdf[i], 0) << x << "," << y;
            ASSERT_EQ(atlas.msdf[3 * i] | atlas.msdf[3 * i + 1] | atlas.msdf[3 * i + 2], 0) << x << "," << y;
        }
    // The cell beside it holds a glyph.
    EXPECT_EQ(median_byte(atlas, 12 + 6, 12 + 6), 255);
}

TEST(BakePrepared, SmallerGlyphSitsAtTheTopLeftOfItsCell) {
    // Margin 2 (px_range 1, padding 1): the big square needs a 24 px cell,
    // the small one lies in [2, 6) of its cell in both directions.
    const auto atlas = bake({square(0, -20, 20, 2), square(0.0f, -4.0f, 4, 2)}, 1, 1);
    ASSERT_EQ(atlas.width, 48u);
    ASSERT_EQ(atlas.glyphs.size(), 2u);
    const BakedGlyph& small = atlas.glyphs[1];
    EXPECT_EQ(small.x, 24u);
    EXPECT_EQ(small.w, 24u);
    EXPECT_FLOAT_EQ(small.ox, -2.0f);
    EXPECT_FLOAT_EQ(small.oy, -6.0f);
    for (std::uint32_t y = 0; y < 24; ++y)
        for (std::uint32_t x = 0; x < 24; ++x) {
            const bool in_square = x >= 2 && x < 6 && y >= 2 && y < 6;
            const std::uint8_t m = median_byte(atlas, 24 + x, y);
            if (in_square) EXPECT_GE(m, 128) << x << "," << y;
            else EXPECT_LT(m, 128) << x << "," << y;
        }
    // Far from the small square the rest of its cell is fully outside.
    EXPECT_EQ(median_byte(atlas, 24 + 20, 20), 0);
}

TEST(BakePrepared, BlankGlyphWritesZeroInBothImages) {
    const auto atlas = bake({blank(12)}, 4, 8);
    ASSERT_EQ(atlas.width, 25u);
    EXPECT_TRUE(std::all_of(atlas.msdf.begin(), atlas.msdf.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(atlas.sdf.begin(), atlas.sdf.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(BakePrepared, ContoursThatCancelOutBakeAsABlankGlyph) {
    // The square traced once each way round: every point has winding 0, so
    // no edge bounds anything filled and there is no distance to measure.
    PreparedGlyph cancelled = square(0.5f, -8.0f, 8, 4);
    const Contour there = cancelled.contours[0];
    cancelled.contours.push_back(Contour(there.rbegin(), there.rend()));
    // An infinite distance would turn into NaN on the way to a byte, whose
    // conversion is undefined (and happens to give 0 here): the bake must
    // raise no invalid operation at all.
    std::feclearexcept(FE_ALL_EXCEPT);
    const auto atlas = bake({cancelled}, 4, 8);
    EXPECT_FALSE(std::fetestexcept(FE_INVALID));
    ASSERT_EQ(atlas.glyphs.size(), 1u);
    EXPECT_TRUE(std::all_of(atlas.msdf.begin(), atlas.msdf.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(atlas.sdf.begin(), atlas.sdf.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(BakePrepared, MedianSaturatesAwayFromTheEdgeAndIsHalfOnIt) {
    // A 40 px square whose left edge passes through the centres of column
    // 12 (min.x 0.5, margin 12), px_range 8.
    const auto atlas = bake({square(0.5f, -40.0f, 40, 12)}, 4, 8);
    const BakedGlyph& g = atlas.glyphs[0];
    ASSERT_FLOAT_EQ(g.ox, -12.0f);
    EXPECT_EQ(median_byte(atlas, 0, 0), 0);     // 12 px outside both edges
    EXPECT_EQ(median_byte(atlas, 32, 32), 255);  // 20 px inside
    for (std::uint32_t y = 20; y < 44; ++y) {
        EXPECT_EQ(median_byte(atlas, 12, y), 128) << y;
        EXPECT_EQ(atlas.sdf[std::size_t{y} * atlas.width + 12], 128) << y;
    }
}

TEST(BakePrepared, SingleChannelBytesEncodeTheSignedDistance) {
    const auto atlas = bake({square(0.5f, -40.0f, 40, 12)}, 4, 8);
    // Row 32, columns 8 .. 16 are -4 .. +4 px from the left edge.
    for (int d = -4; d <= 4; ++d) {
        const std::uint8_t b = atlas.sdf[32 * atlas.width + static_cast<std::uint32_t>(12 + d)];
        const float expected = (static_cast<float>(d) / 8.0f + 0.5f) * 255.0f + 0.5f;
        EXPECT_EQ(b, static_cast<std::uint8_t>(expected)) << d;
    }
}

TEST(BakePrepared, AtlasBeyondTheLimitIsRefusedBeforeAllocating) {
    PreparedGlyph wide = blank(4);
    wide.cell_width = 20000;
    const auto refused = bake_prepared(BakeClock::now(), {wide}, 4, 32, 8);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "MSDF atlas of 20000x9 pixels exceeds the bake limit");
    // Three cells of 10000: two columns make 20000.
    PreparedGlyph big = blank(4);
    big.cell_width = big.cell_height = 10000;
    const auto grid = bake_prepared(BakeClock::now(), {big, big, big}, 4, 32, 8);
    ASSERT_FALSE(grid.ok());
    EXPECT_EQ(grid.error().message(), "MSDF atlas of 20000x20000 pixels exceeds the bake limit");
}

TEST(BakeMsdfAtlas, SingleCapitalAAtSixtyFourEncodesCoverage) {
    const auto a = bake_msdf_atlas(dejavu(), {'A'}, 64, 8, 4);
    ASSERT_TRUE(a.ok());
    EXPECT_FLOAT_EQ(a->px_range, 1.0f);
    const auto smaller = bake_msdf_atlas(dejavu(), {'A'}, 63, 8, 4);
    ASSERT_TRUE(smaller.ok());
    EXPECT_FLOAT_EQ(smaller->px_range, 8.0f);
    const auto two = bake_msdf_atlas(dejavu(), {'A', 'B'}, 64, 8, 4);
    ASSERT_TRUE(two.ok());
    EXPECT_FLOAT_EQ(two->px_range, 8.0f);
}

TEST(BakeMsdfAtlas, MissingCharacterIsTheFontError) {
    const auto missing = bake_msdf_atlas(dejavu(), {'a', 0x10FFFD}, 32, 8, 4);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, BakeError::Kind::Font);
    EXPECT_EQ(missing.error().font.kind, text::font::TextError::Kind::MissingGlyph);
}

TEST(BakeMsdfAtlas, TooManyCellsAreRefusedBeforeAnyGlyphIsPrepared) {
    // 1,000,000 characters in a grid of 1000 x 1000 cells of at least 25 px:
    // refused before the (missing) characters are looked up.
    std::vector<std::uint32_t> many(1000000);
    for (std::uint32_t i = 0; i < many.size(); ++i) many[i] = 0xF0000 + i;
    const auto refused = bake_msdf_atlas(dejavu(), many, 32, 8, 4);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "MSDF atlas of 25000x25000 pixels exceeds the bake limit");
}

}  // namespace
}  // namespace qv::text::msdf
