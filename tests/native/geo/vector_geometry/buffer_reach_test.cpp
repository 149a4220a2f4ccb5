#include "geo/vector_geometry/buffer_reach.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "geo/vector_geometry/segment_grid.hpp"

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

TEST(BufferReach, AThinnedRingDropsTheInsideOfEveryRunOfThreeOrMoreLeftOut) {
    std::vector<Coord> ring;
    for (int k = 0; k < 10; ++k) ring.push_back({static_cast<double>(k), k % 2 == 0 ? 0.0 : 1.0});
    const auto xs = [](const geometry::Ring& thinned) {
        std::vector<double> out;
        for (const Coord& c : thinned) out.push_back(c.x);
        return out;
    };
    const struct {
        std::vector<char> kept;
        std::vector<double> xs;
    } cases[] = {
        // A run of three loses its middle; runs of two and one stay.
        {{1, 0, 0, 0, 1, 0, 0, 1, 0, 1}, {0, 1, 3, 4, 5, 6, 7, 8, 9, 0}},
        // A run across the ring's start loses its inside there too.
        {{0, 0, 1, 1, 1, 1, 1, 1, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 1}},
        // Nothing left out, or everything: the ring whole.
        {std::vector<char>(10, 1), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
        {std::vector<char>(10, 0), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
        // One kept vertex keeps the ends of the run round the rest.
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 9, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(xs(thinned_ring(RingReach{ring, c.kept})), c.xs);
}

// A circle of radius 10 in n vertices with every `every`-th one pushed out
// by `out`: the offset by 1 rests on the pushed ones.
geometry::Ring notched(int n, int every, double out) {
    geometry::Ring ring;
    for (int k = 0; k < n; ++k) {
        const double a = 2.0 * std::numbers::pi * k / n;
        const double r = k % every == 0 ? 10.0 + out : 10.0;
        ring.push_back({r * std::cos(a), r * std::sin(a)});
    }
    ring.push_back(ring.front());
    return ring;
}

TEST(BufferReach, TheRolledDiscRestsOnTheOuterVerticesEitherWayRound) {
    const geometry::Ring ring = notched(4000, 10, 0.05);
    geometry::Ring clockwise(ring.rbegin(), ring.rend());
    for (const geometry::Ring& r : {ring, clockwise}) {
        const std::vector<geometry::PolygonRings> polygons = {{r}};
        const auto reach = guess_rolled(polygons, 1.0, 8);
        ASSERT_TRUE(reach.has_value());
        const RingReach& rolled = reach->rings.front();
        ASSERT_EQ(rolled.positions.size(), 4000u);
        std::size_t outer = 0, inner = 0;
        for (std::size_t i = 0; i < rolled.positions.size(); ++i) {
            const bool pushed = std::hypot(rolled.positions[i].x, rolled.positions[i].y) > 10.025;
            (pushed ? outer : inner) += rolled.kept[i] != 0;
        }
        EXPECT_EQ(outer, 400u);
        EXPECT_EQ(inner, 0u);
        // Each run of nine between them keeps its two ends.
        EXPECT_EQ(thinned_ring(rolled).size(), 4000u - 400u * 7u + 1u);
    }
}

TEST(BufferReach, TheRolledDiscKeepsAConvexRingShallowDentsAHoleAndWhatCoarseChordsLetReach) {
    const struct {
        const char* what;
        geometry::PolygonRings polygon;
        double distance;
        int quad_segs;
        std::size_t kept;  // of the exterior
    } cases[] = {
        // Every vertex of a convex ring is on the outline.
        {"a 1000-gon", {notched(1000, 1, 0.0)}, 1.0, 8, 1000},
        // Dents shallower than the margin are no dents to the disc.
        {"dents of a thousandth", {notched(1000, 2, 0.001)}, 1.0, 8, 1000},
        // With two segments a quarter the offset's chords cut far inside its
        // arcs: the inner vertices, 0.05 under the disc, are kept.
        {"chords cutting deep", {notched(4000, 10, 0.05)}, 1.0, 2, 4000},
    };
    for (const auto& c : cases) {
        const std::vector<geometry::PolygonRings> polygons = {c.polygon};
        const auto reach = guess_rolled(polygons, c.distance, c.quad_segs);
        ASSERT_TRUE(reach.has_value()) << c.what;
        std::size_t kept = 0;
        for (const char k : reach->rings.front().kept) kept += k != 0;
        EXPECT_EQ(kept, c.kept) << c.what;
    }
    // A hole is kept whole, its shell rolled.
    geometry::Ring hole = notched(400, 10, 0.05);
    for (Coord& c : hole) c = {c.x * 0.3, c.y * 0.3};
    std::reverse(hole.begin(), hole.end());
    const std::vector<geometry::PolygonRings> holed = {{notched(4000, 10, 0.05), hole}};
    const auto reach = guess_rolled(holed, 1.0, 8);
    ASSERT_TRUE(reach.has_value());
    ASSERT_EQ(reach->rings.size(), 2u);
    EXPECT_EQ(std::count(reach->rings[1].kept.begin(), reach->rings[1].kept.end(), 1), 400);
    EXPECT_EQ(std::count(reach->rings[0].kept.begin(), reach->rings[0].kept.end(), 1), 400);
}

TEST(BufferReach, TheRolledDiscKeepsTheEndsOfAnEdgeThatWouldReachPastIt) {
    // A bar with a notch cut into its top: the disc of 1 rests on the
    // notch's rims, 1.6 apart, with its centre 0.6 above them. The floor and
    // the lower walls lie under it; an edge from wall to wall at a depth of
    // 0.3 would come within 0.9 of the centre, one at 0.6 stays 1.2 away.
    const geometry::Ring bar = {{-5, -5},  {5, -5},      {5, 0},    {0.8, 0},     {0.79, -0.3},
                                {0.78, -0.6}, {0.3, -1.5}, {0, -1.5}, {-0.3, -1.5}, {-0.78, -0.6},
                                {-0.79, -0.3}, {-0.8, 0},  {-5, 0},   {-5, -5}};
    const std::vector<geometry::PolygonRings> polygons = {{bar}};
    const auto reach = guess_rolled(polygons, 1.0, 8);
    ASSERT_TRUE(reach.has_value());
    const RingReach& rolled = reach->rings.front();
    EXPECT_EQ(rolled.kept, (std::vector<char>{1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1}));
    // The edge goes from wall to wall at 0.6, over the floor.
    EXPECT_EQ(thinned_ring(rolled).size(), bar.size() - 3);
}

TEST(BufferReach, AShortcutThatComesNearTheBoundaryOrSpansAWideRunKeepsItsEnds) {
    // Kept 0 and 10, left out between: one edge drawn from 1 to 9, at
    // y = -1 across a V whose bottom is vertex 5 at y = -1.8.
    std::vector<Coord> vee, wide;
    for (int k = 0; k <= 10; ++k) {
        vee.push_back({static_cast<double>(k), -0.2 * (5 - std::abs(k - 5)) - 0.8});
        wide.push_back({static_cast<double>(k), k % 2 == 0 ? 0.0 : -3.0});
    }
    std::vector<char> kept(11, 0);
    kept.front() = kept.back() = 1;
    // A short boundary 1.4 above the edge's middle and 2 or more from the V.
    const std::vector<GridSegment> near = {{{4.9, 0.4}, {5.1, 0.4}}};
    // One far above the wide run.
    const std::vector<GridSegment> far = {{{4.9, 10.0}, {5.1, 10.0}}};
    const struct {
        const char* what;
        const std::vector<Coord>* ring;
        const std::vector<GridSegment>* boundary;
        double distance;
        Shortcuts shortcuts;
        std::size_t added;
    } cases[] = {
        {"the edge reaches, the V does not", &vee, &near, 1.5, Shortcuts::Drawn, 2},
        {"the same, no edge drawn", &vee, &near, 1.5, Shortcuts::None, 0},
        {"nothing reaches", &vee, &near, 1.1, Shortcuts::Drawn, 0},
        // Spread 3 up and 9 across against a distance of 1: a hole of the
        // result could lie under the edge.
        {"a wide run", &wide, &far, 1.0, Shortcuts::Drawn, 2},
        {"a wide run, no edge drawn", &wide, &far, 1.0, Shortcuts::None, 0},
    };
    for (const auto& c : cases) {
        const auto frame = grid_frame(*c.boundary, 12.0, 1.0);
        ASSERT_TRUE(frame.has_value());
        PolygonReach reach{*frame, {RingReach{*c.ring, kept}}};
        const auto added = keep_what_reaches(reach, *c.boundary, c.distance, c.shortcuts);
        ASSERT_TRUE(added.has_value()) << c.what;
        EXPECT_EQ(*added, c.added) << c.what;
        EXPECT_EQ(reach.rings.front().kept[1] != 0, c.added != 0) << c.what;
        EXPECT_EQ(reach.rings.front().kept[9] != 0, c.added != 0) << c.what;
    }
}

}  // namespace buffer_reach_cases
}  // namespace qv::geo::vector_geometry
