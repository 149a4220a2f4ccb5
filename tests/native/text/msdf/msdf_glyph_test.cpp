#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dejavu_chain.hpp"
#include "text/msdf/msdf_glyph.hpp"

namespace qv::text::msdf {
namespace {

using testing::dejavu;

TEST(PrepareGlyph, SpaceHasNoContoursItsAdvanceAndAPaddedUnitCell) {
    text::font::ChainFaces faces(dejavu());
    const auto space = faces.glyph_for(' ');
    ASSERT_TRUE(space.ok());
    const auto units = faces.advance(0, space->second);
    ASSERT_TRUE(units.ok());
    const auto glyph = prepare_glyph(faces, 0, space->second, ' ', 32.0f, 12);
    ASSERT_TRUE(glyph.ok());
    EXPECT_TRUE(glyph->contours.empty());
    EXPECT_EQ(glyph->min, (Point{0, 0}));
    EXPECT_EQ(glyph->max, (Point{0, 0}));
    EXPECT_FLOAT_EQ(glyph->advance, 32.0f / 2048.0f * static_cast<float>(*units));
    EXPECT_GT(glyph->advance, 0.0f);
    EXPECT_EQ(glyph->cell_width, 25u);
    EXPECT_EQ(glyph->cell_height, 25u);
    EXPECT_EQ(glyph->codepoint, 32u);
}

TEST(PrepareGlyph, LetterIsClosedContoursInsideItsCell) {
    text::font::ChainFaces faces(dejavu());
    const auto o = faces.glyph_for('o');
    ASSERT_TRUE(o.ok());
    const auto glyph = prepare_glyph(faces, 0, o->second, 'o', 48.0f, 5);
    ASSERT_TRUE(glyph.ok());
    ASSERT_EQ(glyph->contours.size(), 2u);
    for (const Contour& c : glyph->contours) {
        ASSERT_GT(c.size(), 8u);
        EXPECT_EQ(c.front(), c.back());
    }
    // y down: the letter sits above the baseline, at negative y.
    EXPECT_LT(glyph->min.y, -20.0f);
    EXPECT_NEAR(glyph->max.y, 0.0f, 1.0f);
    EXPECT_EQ(glyph->cell_width, static_cast<std::uint32_t>(std::ceil(glyph->max.x - glyph->min.x)) + 10u);
    EXPECT_EQ(glyph->cell_height, static_cast<std::uint32_t>(std::ceil(glyph->max.y - glyph->min.y)) + 10u);
}

TEST(PrepareGlyph, FontErrorsKeepTheirMessages) {
    text::font::ChainFaces faces(dejavu());
    const auto no_advance = prepare_glyph(faces, 0, 65535, 0, 32.0f, 4);
    ASSERT_FALSE(no_advance.ok());
    EXPECT_EQ(no_advance.error().message(), "glyph 65535 in font index 0 has no horizontal advance");
    const auto bad_index = prepare_glyph(faces, 3, 36, 0, 32.0f, 4);
    ASSERT_FALSE(bad_index.ok());
    EXPECT_EQ(bad_index.error().kind, BakeError::Kind::Font);
    EXPECT_EQ(bad_index.error().message(), "invalid font index 3");
}

TEST(PrepareGlyph, AGlyphFarBeyondTheAtlasLimitIsRefusedBeforeFlattening) {
    text::font::ChainFaces faces(dejavu());
    const auto o = faces.glyph_for('o');
    ASSERT_TRUE(o.ok());
    const auto glyph = prepare_glyph(faces, 0, o->second, 'o', 1e30f, 4);
    ASSERT_FALSE(glyph.ok());
    EXPECT_EQ(glyph.error().kind, BakeError::Kind::Limit);
    EXPECT_NE(glyph.error().message().find("exceeds the bake limit"), std::string::npos);
    const auto just_over = prepare_glyph(faces, 0, o->second, 'o', 40000.0f, 4);
    ASSERT_FALSE(just_over.ok());
    EXPECT_EQ(just_over.error().kind, BakeError::Kind::Limit);
}

text::font::PathBuilder path(std::vector<text::font::PathCommand> commands) { return {std::move(commands)}; }

TEST(FlattenOutline, StraightQuadraticAddsOnlyItsEndPoint) {
    using V = text::font::PathVerb;
    const auto contours = flatten_outline(
        path({{V::Move, {{0, 0}}}, {V::Quad, {{1, 0}, {2, 0}}}, {V::Line, {{2, 2}}}, {V::Close, {{0, 0}}}}), 1.0f);
    ASSERT_EQ(contours.size(), 1u);
    EXPECT_EQ(contours[0], (Contour{{0, 0}, {2, 0}, {2, 2}, {0, 0}}));
}

TEST(FlattenOutline, BentQuadraticGetsWangCountPointsAtEvenParameters) {
    using V = text::font::PathVerb;
    // |from - 2 ctrl + to| = 8, so n = ceil(sqrt(16)) = 4.
    const auto contours =
        flatten_outline(path({{V::Move, {{0, 0}}}, {V::Quad, {{4, 4}, {8, 0}}}, {V::Close, {{0, 0}}}}), 1.0f);
    ASSERT_EQ(contours.size(), 1u);
    const Contour& c = contours[0];
    ASSERT_EQ(c.size(), 6u);  // start, three inner points, end, closing point
    EXPECT_FLOAT_EQ(c[1].x, 2.0f);
    EXPECT_FLOAT_EQ(c[1].y, 1.5f);
    EXPECT_FLOAT_EQ(c[2].x, 4.0f);
    EXPECT_FLOAT_EQ(c[2].y, 2.0f);
    EXPECT_EQ(c[4], (Point{8, 0}));
    EXPECT_EQ(c[5], (Point{0, 0}));
}

TEST(FlattenOutline, ClosingOnTheStartPointAddsNothingAndScalesPoints) {
    using V = text::font::PathVerb;
    const auto contours = flatten_outline(path({{V::Move, {{0, 0}}},
                                                {V::Line, {{4, 0}}},
                                                {V::Line, {{4, 4}}},
                                                {V::Line, {{0, 0}}},
                                                {V::Close, {{0, 0}}},
                                                {V::Move, {{8, 8}}},
                                                {V::Line, {{9, 8}}}}),
                                           0.5f);
    ASSERT_EQ(contours.size(), 2u);
    EXPECT_EQ(contours[0], (Contour{{0, 0}, {2, 0}, {2, 2}, {0, 0}}));
    EXPECT_EQ(contours[1], (Contour{{4, 4}, {4.5f, 4}}));  // an open sub-path is kept as it is
}

Contour rectangle(float x, float y, float w, float h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}}; }

TEST(CanonicalIndex, TotalOrderThenTheFollowingPoint) {
    const std::vector<Point> signed_zero{{0.0f, 1}, {-0.0f, 1}, {5, 5}, {0.0f, 1}};
    const std::vector<std::size_t> both{0, 1};
    EXPECT_EQ(canonical_index(signed_zero, both), 1u);
    // Points 0 and 2 are equal; the one followed by the smaller point wins.
    const std::vector<Point> tie{{0, 0}, {3, 0}, {0, 0}, {1, 0}, {0, 0}};
    const std::vector<std::size_t> all{0, 1, 2, 3};
    EXPECT_EQ(canonical_index(tie, all), 2u);
    EXPECT_EQ(canonical_index(tie, {}), 0u);
}

TEST(SharpCorners, RectangleCornersAndBothEndsOfAZeroLengthEdge) {
    EXPECT_EQ(sharp_corners(rectangle(0, 0, 4, 3)), (std::vector<std::size_t>{0, 1, 2, 3}));
    const Contour with_repeat{{0, 0}, {4, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}};
    EXPECT_EQ(sharp_corners(with_repeat), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

std::vector<std::uint8_t> colors_of(const std::vector<Edge>& edges, std::size_t from, std::size_t count) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(edges[from + i].color);
    return out;
}

TEST(ColorContours, RectangleColoursDependOnItsContourNumber) {
    struct Case {
        std::size_t number;
        std::vector<std::uint8_t> colors;
    };
    const std::vector<Case> cases = {
        {0, {kCyan, kMagenta, kYellow, kMagenta}},
        {1, {kMagenta, kYellow, kCyan, kYellow}},
        {2, {kYellow, kCyan, kMagenta, kCyan}},
    };
    for (const Case& c : cases) {
        // Contours further left take the earlier numbers; the font lists the
        // tested one first.
        std::vector<Contour> contours{rectangle(100, 7, 10, 5)};
        for (std::size_t i = 0; i < c.number; ++i) contours.push_back(rectangle(static_cast<float>(i) * 20, 0, 10, 10));
        const auto edges = color_contours(contours);
        ASSERT_EQ(edges.size(), 4 * (c.number + 1));
        const std::size_t first = 4 * c.number;
        EXPECT_EQ(edges[first].from, (Point{100, 7})) << c.number;
        EXPECT_EQ(colors_of(edges, first, 4), c.colors) << c.number;
    }
}

TEST(ColorContours, SmoothContourIsAllWhite) {
    Contour circle;
    for (int i = 0; i <= 16; ++i) {
        const double a = 2 * std::numbers::pi * (i % 16) / 16;
        circle.push_back({static_cast<float>(10 * std::cos(a)), static_cast<float>(10 * std::sin(a))});
    }
    const auto edges = color_contours({circle});
    ASSERT_EQ(edges.size(), 16u);
    for (const Edge& e : edges) EXPECT_EQ(e.color, kWhite);
}

TEST(ColorContours, TeardropSplitsIntoThreeEvenRunsFromItsCorner) {
    // A tip at (-10, 0) with lines tangent to a circle of radius 5: one
    // corner, then 24 arc edges of 10 degrees each.
    std::vector<Point> ring{{-10, 0}};
    for (int i = 0; i <= 24; ++i) {
        const double a = (-120.0 + 10.0 * i) * std::numbers::pi / 180.0;
        ring.push_back({static_cast<float>(5 * std::cos(a)), static_cast<float>(-5 * std::sin(a))});
    }
    // Start the contour five points after the tip, so that the corner is not
    // point 0.
    Contour teardrop(ring.begin() + 5, ring.end());
    teardrop.insert(teardrop.end(), ring.begin(), ring.begin() + 6);
    ASSERT_EQ(sharp_corners(teardrop), (std::vector<std::size_t>{ring.size() - 5}));
    const std::size_t tip = ring.size() - 5, e = teardrop.size() - 1;
    const auto edges = color_contours({teardrop});
    ASSERT_EQ(edges.size(), e);
    std::vector<std::size_t> run_lengths;
    std::uint8_t current = 0;
    std::vector<std::uint8_t> run_colors;
    for (std::size_t k = 0; k < e; ++k) {
        const std::uint8_t color = edges[(tip + k) % e].color;
        if (k == 0 || color != current) {
            run_lengths.push_back(0);
            run_colors.push_back(color);
            current = color;
        }
        ++run_lengths.back();
    }
    EXPECT_EQ(run_colors, (std::vector<std::uint8_t>{kCyan, kMagenta, kYellow}));
    EXPECT_EQ(run_lengths, (std::vector<std::size_t>{9, 9, 8}));
}

TEST(ColorContours, EqualCanonicalXOrdersByYWhateverTheFontOrder) {
    const Contour low = rectangle(0, 0, 4, 4), high = rectangle(0, 10, 4, 4);
    for (const auto& contours : {std::vector<Contour>{low, high}, std::vector<Contour>{high, low}}) {
        const auto edges = color_contours(contours);
        ASSERT_EQ(edges.size(), 8u);
        EXPECT_EQ(edges[0].from, (Point{0, 0}));
        EXPECT_EQ(edges[0].color, kCyan);
        EXPECT_EQ(edges[4].from, (Point{0, 10}));
        EXPECT_EQ(edges[4].color, kMagenta);
    }
}

}  // namespace
}  // namespace qv::text::msdf
