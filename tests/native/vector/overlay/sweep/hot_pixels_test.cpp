#include "vector/overlay/sweep/hot_pixels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "vector/overlay/sweep/pairwise.hpp"
#include "vector/overlay/sweep/point_order.hpp"
#include "vector/overlay/sweep/sweep.hpp"

namespace qv::vector::overlay::sweep {
namespace {

TEST(HotPixels, SortedWithoutRepeats) {
    // -0.0 and 0.0 are one number: the first in the total order stays.
    const HotPixels pixels({{1, 2}, {0, 5}, {1, 2}, {-0.0, 1}, {0.0, 1}, {1, -1}});
    const std::vector<model::Point>& got = pixels.points();
    ASSERT_EQ(got.size(), 4U);
    EXPECT_TRUE(std::signbit(got[0].x));
    EXPECT_EQ(got[0], (model::Point{0, 1}));
    EXPECT_EQ(got[1], (model::Point{0, 5}));
    EXPECT_EQ(got[2], (model::Point{1, -1}));
    EXPECT_EQ(got[3], (model::Point{1, 2}));
}

// Every pixel a segment passes through must be among those beside it, also
// at the edges of their reach: ends and pixels on a grid far finer than the
// pixels, so that many lie within half a step of a segment's range without
// lying on it.
TEST(HotPixels, BesideHoldsEveryPixelPassedThrough) {
    std::mt19937_64 rng(5);
    const auto coordinate = [&] { return static_cast<double>(rng() % 4097) * 0x1p-12; };
    std::vector<model::Point> points;
    for (int k = 0; k < 3000; ++k) {
        points.push_back({coordinate(), coordinate()});
    }
    const HotPixels pixels(points);
    std::size_t hits = 0;
    for (const double half_step : {0x1p-8, 0x1p-5}) {
        for (int k = 0; k < 1000; ++k) {
            const model::Point a{coordinate(), coordinate()};
            const double reach = k % 2 == 0 ? 0x1p-6 : 0.5;
            const model::Point b{std::clamp(a.x + (coordinate() - 0.5) * reach, 0.0, 1.0),
                          k % 5 == 0 ? a.y : std::clamp(a.y + (coordinate() - 0.5) * reach, 0.0, 1.0)};
            // Some horizontal, some of zero length.
            const model::Segment s{a, k % 7 == 0 ? a : b};
            std::vector<std::size_t> beside;
            pixels.beside(s, half_step, beside);
            ASSERT_TRUE(std::is_sorted(beside.begin(), beside.end()));
            ASSERT_EQ(std::adjacent_find(beside.begin(), beside.end()), beside.end());
            for (std::size_t v = 0; v < pixels.points().size(); ++v) {
                if (passes_through_pixel(s, pixels.points()[v], half_step)) {
                    ++hits;
                    ASSERT_TRUE(std::binary_search(beside.begin(), beside.end(), v))
                        << "segment " << k << " pixel " << v;
                }
            }
        }
    }
    EXPECT_GT(hits, 5000U);
}

// A few hundred pixels or fewer are looked up by their span of x instead of
// a tree: the same superset must hold at every size, on both sides of where
// one gives way to the other.
class HotPixelsOfSize : public ::testing::TestWithParam<int> {};

TEST_P(HotPixelsOfSize, BesideHoldsEveryPixelPassedThrough) {
    std::mt19937_64 rng(9);
    const auto coordinate = [&] { return static_cast<double>(rng() % 257) * 0x1p-8; };
    std::vector<model::Point> points;
    for (int k = 0; k < GetParam(); ++k) points.push_back({coordinate(), coordinate()});
    const HotPixels pixels(points);
    std::size_t hits = 0;
    for (int k = 0; k < 600; ++k) {
        const model::Point a{coordinate(), coordinate()};
        const model::Point b{coordinate(), k % 5 == 0 ? a.y : coordinate()};
        const model::Segment s{a, k % 7 == 0 ? a : b};
        std::vector<std::size_t> beside = {99999};  // appended to, never cleared
        pixels.beside(s, 0x1p-9, beside);
        ASSERT_EQ(beside.front(), 99999U);
        beside.erase(beside.begin());
        ASSERT_TRUE(std::is_sorted(beside.begin(), beside.end()));
        ASSERT_EQ(std::adjacent_find(beside.begin(), beside.end()), beside.end());
        for (std::size_t v = 0; v < pixels.points().size(); ++v) {
            if (passes_through_pixel(s, pixels.points()[v], 0x1p-9)) {
                ++hits;
                ASSERT_TRUE(std::binary_search(beside.begin(), beside.end(), v)) << "segment " << k << " pixel " << v;
            }
        }
    }
    EXPECT_GT(hits, static_cast<std::size_t>(GetParam()) / 2);
}

INSTANTIATE_TEST_SUITE_P(HotPixels, HotPixelsOfSize, ::testing::Values(8, 120, 256, 257, 600));

// The pixels a segment is cut at are exactly those the pixel test passes,
// its own ends left out, whichever way they are looked up: the scan of a
// small set, the grid for short segments of a large one, the tree for long
// ones, and every pixel for a segment with a NaN.
class PassedThroughOfSize : public ::testing::TestWithParam<int> {};

TEST_P(PassedThroughOfSize, AreThePixelsThePixelTestPasses) {
    std::mt19937_64 rng(11);
    const auto coordinate = [&] { return static_cast<double>(rng() % 1025) * 0x1p-10; };
    std::vector<model::Point> points;
    for (int k = 0; k < GetParam(); ++k) points.push_back({coordinate(), coordinate()});
    const HotPixels pixels(points);
    std::size_t hits = 0;
    for (int k = 0; k < 800; ++k) {
        // Segments between pixels (so that their ends are pixels too), of
        // every length; some horizontal, some of zero length.
        const model::Point a = pixels.points()[rng() % pixels.points().size()];
        const double reach = k % 3 == 0 ? 1.0 : 0x1p-5;
        const model::Point b{std::clamp(a.x + (coordinate() - 0.5) * reach, 0.0, 1.0),
                             k % 5 == 0 ? a.y : std::clamp(a.y + (coordinate() - 0.5) * reach, 0.0, 1.0)};
        const model::Segment s{a, k % 7 == 0 ? a : b};
        for (const double half_step : {0x1p-11, 0x1p-7}) {
            std::vector<model::Point> expected;
            for (const model::Point& v : pixels.points()) {
                if (same_bits(v, s.start) || same_bits(v, s.end)) continue;
                if (passes_through_pixel(s, v, half_step)) expected.push_back(v);
            }
            std::vector<model::Point> got = {{-7.0, -7.0}};  // appended to, never cleared
            pixels.passed_through(s, half_step, got);
            ASSERT_EQ(got.front(), (model::Point{-7.0, -7.0}));
            got.erase(got.begin());
            std::sort(got.begin(), got.end(), point_precedes);
            ASSERT_EQ(got, expected) << "segment " << k;
            hits += got.size();
        }
    }
    EXPECT_GT(hits, static_cast<std::size_t>(GetParam()) / 4);
}

INSTANTIATE_TEST_SUITE_P(HotPixels, PassedThroughOfSize, ::testing::Values(8, 256, 257, 3000, 20000));

TEST(HotPixels, ASegmentThroughANaNPixelSetPassesThroughTheOthers) {
    const HotPixels pixels({{0, 0}, {std::nan(""), 1}, {0.5, 0}, {9, 9}});
    std::vector<model::Point> got;
    pixels.passed_through({{0, 0}, {1, 0}}, 0.125, got);
    EXPECT_EQ(got, (std::vector<model::Point>{{0.5, 0}}));
}

TEST(HotPixels, ANaNPixelLeavesEveryPixelBeside) {
    const HotPixels pixels({{0, 0}, {std::nan(""), 1}, {9, 9}});
    std::vector<std::size_t> beside;
    pixels.beside({{0, 0}, {1, 0}}, 0.5, beside);
    EXPECT_EQ(beside, (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace qv::vector::overlay::sweep
