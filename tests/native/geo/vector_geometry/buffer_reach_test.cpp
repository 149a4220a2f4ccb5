#include "geo/vector_geometry/buffer_reach.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace qv::geo::vector_geometry {
// Named: the tests of this folder share one translation unit.
namespace buffer_reach_cases {

namespace geometry = vector::geometry;
using geometry::Coord;

TEST(BufferReach, RunsOfKeptVerticesEndAtTheLeftOutOnesAroundThemAlsoAcrossTheRingsStart) {
    const std::vector<Coord> ring = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    // Kept: 0, 2, 3 and 5; so 5 and 0 form one run across the start.
    const RingReach reach{ring, {1, 0, 1, 1, 0, 1}};
    const std::vector<geometry::Line> runs = kept_runs(reach);
    ASSERT_EQ(runs.size(), 2u);
    const auto xs = [](const geometry::Line& line) {
        std::vector<double> out;
        for (const Coord& c : line) out.push_back(c.x);
        return out;
    };
    EXPECT_EQ(xs(runs[0]), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(xs(runs[1]), (std::vector<double>{4, 5, 0, 1}));
}

TEST(BufferReach, AWhollyKeptRingIsOneClosedLineAndANoneKeptOneNoLine) {
    const std::vector<Coord> ring = {{0, 0}, {1, 0}, {1, 1}};
    const std::vector<geometry::Line> whole = kept_runs(RingReach{ring, {1, 1, 1}});
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].size(), 4u);
    EXPECT_EQ(whole[0].front().x, whole[0].back().x);
    EXPECT_TRUE(kept_runs(RingReach{ring, {0, 0, 0}}).empty());
}

// A circle of radius 10 in n vertices, every other one pushed out by 0.05:
// the offset by 1 is shaped by the outer vertices alone.
geometry::PolygonRings crown(int n) {
    geometry::Ring ring;
    for (int k = 0; k < n; ++k) {
        const double a = 2.0 * std::numbers::pi * k / n;
        const double r = k % 2 == 0 ? 10.05 : 10.0;
        ring.push_back({r * std::cos(a), r * std::sin(a)});
    }
    ring.push_back(ring.front());
    return {ring};
}

TEST(BufferReach, TheGuessKeepsOuterVerticesOfACrownAndFewInnerOnes) {
    const std::vector<geometry::PolygonRings> polygons = {crown(4000)};
    const auto reach = guess_reach(polygons, 1.0, 8);
    ASSERT_TRUE(reach.has_value());
    ASSERT_EQ(reach->rings.size(), 1u);
    const RingReach& ring = reach->rings.front();
    ASSERT_EQ(ring.positions.size(), 4000u);
    std::size_t outer = 0, inner = 0;
    for (std::size_t k = 0; k < ring.kept.size(); ++k) (k % 2 == 0 ? outer : inner) += ring.kept[k] != 0;
    // A guess: it may keep an inner vertex whose edge it finds nearly
    // clear, but the outer ones shape the outline.
    EXPECT_GT(outer, 1000u) << inner;
    EXPECT_LE(20 * inner, outer) << outer;
}

TEST(BufferReach, TheCheckKeepsWhatComesWithinTheDistanceOfTheBoundary) {
    const std::vector<geometry::PolygonRings> polygons = {crown(400)};
    auto reach = guess_reach(polygons, 1.0, 8);
    ASSERT_TRUE(reach.has_value());
    for (char& k : reach->rings.front().kept) k = 0;
    // A boundary 1.5 out from the crown's inner circle: the outer vertices
    // (10.05) are 1.45 from it and stay out at a distance of 1.4, all come
    // in at 1.46.
    std::vector<GridSegment> boundary;
    for (int k = 0; k < 720; ++k) {
        const double a = 2.0 * std::numbers::pi * k / 720, b = 2.0 * std::numbers::pi * (k + 1) / 720;
        boundary.push_back({{11.5 * std::cos(a), 11.5 * std::sin(a)}, {11.5 * std::cos(b), 11.5 * std::sin(b)}});
    }
    const auto none = keep_what_reaches(*reach, boundary, 1.4);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, 0u);
    const auto all = keep_what_reaches(*reach, boundary, 1.46);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(*all, 400u);
}

TEST(BufferReach, NoGuessForADistanceThatIsNotPositive) {
    const std::vector<geometry::PolygonRings> polygons = {crown(40)};
    EXPECT_FALSE(guess_reach(polygons, 0.0, 8).has_value());
    EXPECT_FALSE(guess_reach(polygons, -1.0, 8).has_value());
    EXPECT_FALSE(guess_reach(polygons, std::nan(""), 8).has_value());
}

}  // namespace buffer_reach_cases
}  // namespace qv::geo::vector_geometry
