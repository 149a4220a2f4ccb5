#include "vector/overlay/validity/edge_candidates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

// An open ring's first and last edges are no neighbours: where they meet,
// the pair is kept.
TEST(MeetingEdges, AnOpenRingKeepsItsFirstAndLastEdgeMeeting) {
    const model::Ring open = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, -1}};
    const std::span<const model::Point> rings[] = {open};
    const std::vector<EdgePair> pairs = meeting_edges(rings, EdgePairs::AllButNeighbours);
    EXPECT_EQ(pairs, (std::vector<EdgePair>{{{0, 0}, {0, 3}}}));
}

}  // namespace
}  // namespace qv::vector::overlay::validity
