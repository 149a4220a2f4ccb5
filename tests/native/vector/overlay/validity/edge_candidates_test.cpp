#include "vector/overlay/validity/edge_candidates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <random>
#include <vector>

#include "vector/exact/dyadic/oracle.hpp"
#include "vector/overlay/fixtures.hpp"

namespace qv::vector::overlay::validity {
namespace {

using EdgePair = std::pair<RingEdge, RingEdge>;

// A saw of `teeth` teeth along y = 0 closed over the top, with one edge
// drawn back across the teeth so that the ring crosses itself, and a square
// apart from it as a second ring; `closed` repeats the first point at the
// end. The saw's run of short edges takes the ring past the size at which
// pairs are tested one by one.
std::vector<model::Ring> saw_and_square(int teeth, bool closed) {
    model::Ring saw;
    for (int k = 0; k <= teeth; ++k) saw.push_back({static_cast<double>(k), k % 2 == 0 ? 0.0 : 1.0});
    saw.push_back({static_cast<double>(teeth), 10.0});
    saw.push_back({teeth / 2.0, -1.0});  // back down through the teeth
    saw.push_back({0.0, 10.0});
    if (closed) saw.push_back(saw.front());
    const model::Ring square = {{-5, 0}, {-3, 0}, {-3, 2}, {-5, 2}, {-5, 0}};
    return {saw, square};
}

bool neighbours(std::span<const std::span<const model::Point>> rings, const EdgePair& pair) {
    const auto& [a, b] = pair;
    if (a.ring != b.ring) return false;
    const std::span<const model::Point> ring = rings[a.ring];
    const std::size_t last = ring.size() - 2;
    const bool closed = ring.front() == ring.back();
    return b.edge == a.edge + 1 || (closed && a.edge == 0 && b.edge == last);
}

struct Layout {
    int teeth;
    bool closed;
};

class MeetingEdges : public ::testing::TestWithParam<Layout> {};

// Leaving out neighbours drops exactly the pairs of consecutive edges (and
// of the first and last edge of a closed ring) from the full list; the
// between-rings list keeps no pair of one ring.
TEST_P(MeetingEdges, KindsOfPairsAreSubsetsOfAll) {
    const std::vector<model::Ring> owned = saw_and_square(GetParam().teeth, GetParam().closed);
    const std::vector<std::span<const model::Point>> rings(owned.begin(), owned.end());
    const std::vector<EdgePair> all = meeting_edges(rings, EdgePairs::All);
    std::vector<EdgePair> want;
    std::copy_if(all.begin(), all.end(), std::back_inserter(want),
                 [&](const EdgePair& p) { return !neighbours(rings, p); });
    EXPECT_EQ(meeting_edges(rings, EdgePairs::AllButNeighbours), want);
    // The two edges through the teeth each meet at least one.
    EXPECT_GE(want.size(), 2U);
    // Every consecutive pair of the saw shares its vertex.
    const std::size_t saw_edges = owned[0].size() - 1;
    EXPECT_EQ(all.size() - want.size(), saw_edges - 1 + (GetParam().closed ? 1 : 0) + 4);
    EXPECT_TRUE(meeting_edges(rings, EdgePairs::BetweenRings).empty());
}

INSTANTIATE_TEST_SUITE_P(Validity, MeetingEdges,
                         ::testing::Values(Layout{16, true}, Layout{16, false}, Layout{400, true}, Layout{400, false}),
                         [](const auto& info) {
                             return std::string(info.param.teeth > 100 ? "swept" : "pairwise") +
                                    (info.param.closed ? "_closed" : "_open");
                         });

// A circle of `n` vertices and `holes` squares inside it, the first placed
// to touch the circle at a vertex, the second to cross it, the others
// apart from it: the list between rings is the pairs of two rings in the
// full list, whether the edges far from other rings are left out (few
// rings) or not (many).
std::vector<model::Ring> circle_and_squares(int n, int holes) {
    model::Ring circle;
    for (int k = 0; k < n; ++k) {
        const double a = 6.283185307179586 * k / n;
        circle.push_back({std::round(1024.0 * std::cos(a)) / 64.0, std::round(1024.0 * std::sin(a)) / 64.0});
    }
    circle.push_back(circle.front());
    std::vector<model::Ring> out = {circle};
    const model::Point touch = circle.front();
    out.push_back({touch, {touch.x - 2, touch.y}, {touch.x - 2, touch.y + 1}, {touch.x - 1, touch.y + 1}, touch});
    out.push_back({{-17, -1}, {-14, -1}, {-14, 1}, {-17, 1}, {-17, -1}});
    for (int h = 2; h < holes; ++h) {
        const double x = -6.0 + (h % 6) * 2.0;
        const double y = -6.0 + (h / 6) * 2.0;
        out.push_back({{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}, {x, y}});
    }
    return out;
}

class BetweenRings : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(BetweenRings, AreThePairsOfTwoRingsInTheFullList) {
    const std::vector<model::Ring> owned = circle_and_squares(GetParam().first, GetParam().second);
    const std::vector<std::span<const model::Point>> rings(owned.begin(), owned.end());
    const std::vector<EdgePair> all = meeting_edges(rings, EdgePairs::All);
    std::vector<EdgePair> want;
    std::copy_if(all.begin(), all.end(), std::back_inserter(want),
                 [](const EdgePair& p) { return p.first.ring != p.second.ring; });
    // The touching square meets the circle's two edges at the vertex; the
    // crossing one meets it twice.
    EXPECT_GE(want.size(), 4U);
    EXPECT_EQ(meeting_edges(rings, EdgePairs::BetweenRings), want);
}

INSTANTIATE_TEST_SUITE_P(Validity, BetweenRings,
                         ::testing::Values(std::pair{40, 3}, std::pair{400, 3}, std::pair{400, 30}),
                         [](const auto& info) {
                             return "circle_" + std::to_string(info.param.first) + "_rings_" +
                                    std::to_string(info.param.second + 1);
                         });

// An open ring's first and last edges are no neighbours: where they meet,
// the pair is kept.
TEST(MeetingEdges, AnOpenRingKeepsItsFirstAndLastEdgeMeeting) {
    const model::Ring open = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, -1}};
    const std::span<const model::Point> rings[] = {open};
    const std::vector<EdgePair> pairs = meeting_edges(rings, EdgePairs::AllButNeighbours);
    EXPECT_EQ(pairs, (std::vector<EdgePair>{{{0, 0}, {0, 3}}}));
}

// Hairs lying side by side along x = y or at slope 1/2, touching nowhere,
// or touched at an upper end by the ring's closing path, whose ranges in
// the direction that keeps the hairs apart meet the hair's at that one
// value: the lists are every pair the pair test says shares a point,
// whether the comb is tested pair by pair (20 hairs), listed by the sweep
// (100) or swept in full (1,000).
TEST(MeetingEdges, HairsSideBySideAreListedAsEveryPairTestedSays) {
    for (const auto& [along, across] : {fixtures::kDiagonalHairs, fixtures::kSteepHairs}) {
        for (const int hairs : {20, 100, 1000}) {
            for (const double gap : {0.0, 0.125}) {
                const model::Ring comb = fixtures::comb_of_hairs(hairs, hairs / 2, gap, along, across);
                const std::span<const model::Point> rings[] = {comb};
                std::vector<EdgePair> want;
                for (std::size_t i = 0; i + 1 < comb.size(); ++i)
                    for (std::size_t j = i + 1; j + 1 < comb.size(); ++j)
                        if (segments_share_a_point({comb[i], comb[i + 1]}, {comb[j], comb[j + 1]}))
                            want.push_back({{0, i}, {0, j}});
                const std::string name = std::to_string(hairs) + " hairs along " + std::to_string(along.x) + ", " +
                                         std::to_string(along.y) + ", gap " + std::to_string(gap);
                EXPECT_EQ(meeting_edges(rings, EdgePairs::All), want) << name;
                // Besides the neighbours, the touched end's two hairs meet the
                // two edges through it.
                std::vector<EdgePair> apart;
                std::copy_if(want.begin(), want.end(), std::back_inserter(apart),
                             [&](const EdgePair& p) { return !neighbours(rings, p); });
                EXPECT_EQ(apart.size(), gap == 0.0 ? 4U : 0U) << name;
                EXPECT_EQ(meeting_edges(rings, EdgePairs::AllButNeighbours), apart) << name;
            }
        }
    }
}

}  // namespace
}  // namespace qv::vector::overlay::validity

namespace qv::vector::overlay::validity {
namespace {

int exact_side(const model::Point& a, const model::Point& b, const model::Point& c) {
    return *exact::dyadic::orientation_sign(a.x, a.y, b.x, b.y, c.x, c.y);
}

bool on_segment(const model::Segment& s, const model::Point& p) {
    return exact_side(s.start, s.end, p) == 0 && std::min(s.start.x, s.end.x) <= p.x &&
           p.x <= std::max(s.start.x, s.end.x) && std::min(s.start.y, s.end.y) <= p.y &&
           p.y <= std::max(s.start.y, s.end.y);
}

// Segments between points of a 4 x 4 lattice a few units in the last place
// apart, near `x0, y0` (steps dx, dy): most pairs are collinear, touch at an
// end or cross within rounding, where the floating-point filter gives up.
// Near 1, far beyond the filter's window (2^450, 2^-450) and with the two
// axes at magnitudes far apart, the pair tests agree with the exact signs.
TEST(PairTests, AgreeWithTheExactSignsOnNearlyDegeneratePairs) {
    struct Lattice {
        double x0, y0, dx, dy;
    };
    const Lattice lattices[] = {
        {1.0, 1.0, 0x1p-52, 0x1p-52},
        {3.0, -5.0, 0x1p-51, 0x1p-50},
        {0x1p40, 0x1p40 + 1, 1.0, 1.0},
        {0x1p450, 0x1p450, 0x1p398, 0x1p398},
        {0x1p-450, 0x1p-450, 0x1p-502, 0x1p-502},
        {0x1p300, 0x1p-300, 0x1p248, 0x1p-352},
        {0.0, 0.0, 0x1p-1074, 0x1p-1074},
    };
    std::mt19937_64 random(20270101);
    std::uniform_int_distribution<int> step(0, 3);
    for (const Lattice& l : lattices) {
        const auto point = [&] { return model::Point{l.x0 + step(random) * l.dx, l.y0 + step(random) * l.dy}; };
        int shared = 0;
        int crossed = 0;
        for (int k = 0; k < 20000; ++k) {
            const model::Segment p{point(), point()};
            const model::Segment q{point(), point()};
            const int o1 = exact_side(p.start, p.end, q.start);
            const int o2 = exact_side(p.start, p.end, q.end);
            const int o3 = exact_side(q.start, q.end, p.start);
            const int o4 = exact_side(q.start, q.end, p.end);
            const bool crosses = o1 * o2 < 0 && o3 * o4 < 0;
            const bool shares = crosses || on_segment(p, q.start) || on_segment(p, q.end) || on_segment(q, p.start) ||
                                on_segment(q, p.end);
            ASSERT_EQ(segments_share_a_point(p, q), shares) << l.x0 << " " << k;
            ASSERT_EQ(segments_cross_properly(p, q), crosses) << l.x0 << " " << k;
            shared += shares;
            crossed += crosses;
        }
        // Both answers come up often on every lattice.
        EXPECT_GT(shared, 2000) << l.x0;
        EXPECT_GT(crossed, 200) << l.x0;
        EXPECT_LT(shared, 18000) << l.x0;
    }
}

}  // namespace
}  // namespace qv::vector::overlay::validity
