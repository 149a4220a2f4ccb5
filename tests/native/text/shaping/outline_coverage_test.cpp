#include "text/shaping/outline_coverage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv::text::shaping {
namespace outline_coverage_test {

using text::font::PathBuilder;
using text::font::PathCommand;
using text::font::PathPoint;
using text::font::PathVerb;

PositionedOutline outline_of(std::vector<PathCommand> commands) {
    PositionedOutline o;
    o.outline.commands = std::move(commands);
    return o;
}

std::vector<PathCommand> square(float x0, float y0, float x1, float y1, bool clockwise = true) {
    const PathPoint b = clockwise ? PathPoint{x1, y0} : PathPoint{x0, y1};
    const PathPoint d = clockwise ? PathPoint{x0, y1} : PathPoint{x1, y0};
    return {{PathVerb::Move, {{x0, y0}}},
            {PathVerb::Line, {b}},
            {PathVerb::Line, {{x1, y1}}},
            {PathVerb::Line, {d}},
            {PathVerb::Line, {{x0, y0}}},
            {PathVerb::Close, {{x0, y0}}}};
}

std::vector<FlatOutline> flat(std::vector<PositionedOutline> outlines, PixelPoint origin = {}) {
    auto result = flatten_outlines(outlines, origin, 1 << 20);
    EXPECT_TRUE(result.ok());
    return std::move(result).value();
}

TEST(OutlineCoverage, SegmentCounts) {
    struct Case {
        float s;
        std::uint64_t n;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {1.001f, 2}, {16, 2}, {16.5f, 3}, {81, 3}, {82, 4},
                          {331776, 24}, {331777, 24}, {390625, 25}, {1e16f, 10000},
                          {std::nanf(""), 1}, {-5, 1}};
    for (const Case& c : cases) EXPECT_EQ(flattening_segments(c.s), c.n) << c.s;
}

TEST(OutlineCoverage, QuadraticInteriorPoints) {
    // A straight quadratic (p0 - 2 p1 + p2 = 0) adds nothing between its ends.
    auto straight = flat({outline_of({{PathVerb::Move, {{0, 0}}}, {PathVerb::Quad, {{1, 1}, {2, 2}}}, {PathVerb::Close, {{0, 0}}}})});
    ASSERT_EQ(straight[0].contours.size(), 1u);
    EXPECT_EQ(straight[0].contours[0].size(), 3u);  // begin, end, closing start
    // d = (0, -1): |2d|^2 = 4, in (1, 16]: one point at t = 0.5, B = (1, 0.25).
    auto bent = flat({outline_of({{PathVerb::Move, {{0, 0}}}, {PathVerb::Quad, {{1, 0.5f}, {2, 0}}}, {PathVerb::Close, {{0, 0}}}})},
                     {10, 20});
    const auto& points = bent[0].contours[0];
    ASSERT_EQ(points.size(), 4u);  // begin, the midpoint, end, the closing start
    EXPECT_EQ(points[0], (PixelPoint{10, 20}));
    EXPECT_EQ(points[1], (PixelPoint{11, 20.25f}));
    EXPECT_EQ(points[2], (PixelPoint{12, 20}));
    EXPECT_EQ(bent[0].min_x, 10);
    EXPECT_EQ(bent[0].max_x, 12);
    EXPECT_EQ(bent[0].max_y, 20.25f);
}

TEST(OutlineCoverage, CloseAddsTheStartOnlyWhenMissing) {
    auto closed = flat({outline_of({{PathVerb::Move, {{0, 0}}}, {PathVerb::Line, {{4, 0}}}, {PathVerb::Line, {{4, 4}}},
                                    {PathVerb::Close, {{0, 0}}}})});
    EXPECT_EQ(closed[0].contours[0].size(), 4u);
    auto already = flat({outline_of(square(0, 0, 4, 4))});
    EXPECT_EQ(already[0].contours[0].size(), 5u);
}

TEST(OutlineCoverage, TooManyPointsAreRefused) {
    // |2d|^2 = 4e12: a million interior points for one segment.
    std::vector<PositionedOutline> huge{outline_of({{PathVerb::Move, {{0, 0}}}, {PathVerb::Quad, {{5e5f, 1e6f}, {1e6f, 0}}},
                                                    {PathVerb::Close, {{0, 0}}}})};
    EXPECT_FALSE(flatten_outlines(huge, {}, 1000).ok());
    EXPECT_TRUE(flatten_outlines(huge, {}, 2'000'000).ok());
}

std::vector<float> raster(const std::vector<FlatOutline>& outlines, std::size_t w, std::size_t h) {
    std::vector<float> image(w * h, 0.0f);
    rasterize_coverage(outlines, w, h, image);
    return image;
}

TEST(OutlineCoverage, PixelAlignedSquareAndPartialPixels) {
    // Square from (1, 1) to (3, 2.5): rows 1 full, row 2 half covered.
    const auto image = raster(flat({outline_of(square(1, 1, 3, 2.5f))}), 4, 4);
    const std::vector<float> expected{0, 0, 0, 0,  0, 1, 1, 0,  0, 0.5f, 0.5f, 0,  0, 0, 0, 0};
    EXPECT_EQ(image, expected);
}

TEST(OutlineCoverage, NonZeroWinding) {
    // Drawn twice in one direction: winding 2, covered.
    auto twice = square(0, 0, 4, 4);
    const auto second = square(0, 0, 4, 4);
    twice.insert(twice.end(), second.begin(), second.end());
    EXPECT_EQ(raster(flat({outline_of(twice)}), 4, 4), std::vector<float>(16, 1.0f));
    // An inner contour the other way round is a hole.
    auto holed = square(0, 0, 4, 4);
    const auto hole = square(1, 1, 3, 3, false);
    holed.insert(holed.end(), hole.begin(), hole.end());
    const auto image = raster(flat({outline_of(holed)}), 4, 4);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(image[r * 4 + c], (r >= 1 && r < 3 && c >= 1 && c < 3) ? 0.0f : 1.0f) << r << "," << c;
}

TEST(OutlineCoverage, OverlappingOutlinesCountOnce) {
    const auto image = raster(flat({outline_of(square(0, 0, 3, 1)), outline_of(square(1, 0, 4, 1))}), 4, 1);
    EXPECT_EQ(image, (std::vector<float>{1, 1, 1, 1}));
}

TEST(OutlineCoverage, ClippedAndEmpty) {
    // Half outside on the left and below: only pixels inside are written.
    const auto image = raster(flat({outline_of(square(-2, 1, 1.5f, 5))}), 2, 2);
    EXPECT_EQ(image, (std::vector<float>{0, 0, 1, 0.5f}));
    EXPECT_EQ(raster(flat({outline_of({})}), 3, 3), std::vector<float>(9, 0.0f));
    EXPECT_EQ(raster({}, 3, 3), std::vector<float>(9, 0.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(raster(flat({outline_of(square(nan, nan, nan, nan))}), 3, 3), std::vector<float>(9, 0.0f));
}

}  // namespace outline_coverage_test
}  // namespace qv::text::shaping
