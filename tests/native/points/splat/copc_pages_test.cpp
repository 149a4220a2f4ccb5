#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "points/splat/copc_pages.hpp"

namespace qv::points::splat {
namespace {

using formats::copc::OctreeKey;

CopcNode node(OctreeKey key, std::uint32_t count, float lo = 0, float hi = 1) {
    return CopcNode{key, count, Aabb{{lo, lo, lo}, {hi, hi, hi}}};
}

struct Piece {
    OctreeKey key;
    std::uint32_t first;
    std::uint32_t count;
};

void expect_pieces(const CopcPage& page, const std::vector<Piece>& pieces) {
    ASSERT_EQ(page.ranges.size(), pieces.size());
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(page.ranges[i].key, pieces[i].key) << i;
        EXPECT_EQ(page.ranges[i].first, pieces[i].first) << i;
        EXPECT_EQ(page.ranges[i].count, pieces[i].count) << i;
        total += pieces[i].count;
    }
    EXPECT_EQ(page.point_count, total);
}

TEST(PackCopcNodes, LargeNodesAreCutIntoPagesOfTheCapacity) {
    const OctreeKey big{0, 0, 0, 0};
    const auto pages = pack_copc_nodes({node(big, 10000, -2, 5)}, 4096, "/d/a.copc.laz");
    ASSERT_TRUE(pages.ok());
    ASSERT_EQ(pages->size(), 3u);
    expect_pieces((*pages)[0], {{big, 0, 4096}});
    expect_pieces((*pages)[1], {{big, 4096, 4096}});
    expect_pieces((*pages)[2], {{big, 8192, 1808}});
    for (const auto& page : *pages) {
        EXPECT_EQ(page.bounds_min, (Float3{-2, -2, -2}));
        EXPECT_EQ(page.bounds_max, (Float3{5, 5, 5}));
    }
}

TEST(PackCopcNodes, ASourceOfTwoToTheThirtyTwoPagesIsRefusedBeforeTheList) {
    // Counts a hierarchy may claim: in pages of one point they number 2^32
    // pages, which no source can number; refused before the list is booked.
    const auto pages =
        pack_copc_nodes({node({1, 0, 0, 0}, 0x80000000u), node({1, 1, 0, 0}, 0x80000000u)}, 1, "/d/a.copc.laz");
    ASSERT_FALSE(pages.ok());
    EXPECT_EQ(pages.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(pages.error().message(), "COPC /d/a.copc.laz: pages of 1 points make at least 4294967296 pages, beyond "
                                       "the 4294967295 a page source may hold");
    // One page fewer is within the source's numbering; the booking of its
    // list is then what refuses.
    const auto fewer =
        pack_copc_nodes({node({1, 0, 0, 0}, 0x80000000u), node({1, 1, 0, 0}, 0x7FFFFFFFu)}, 1, "/d/a.copc.laz");
    ASSERT_FALSE(fewer.ok());
    EXPECT_EQ(fewer.error().kind(), ErrorKind::Budget);
}

TEST(PackCopcNodes, LargeNodesInKeyOrderThenSmallNodesByLevelAndZOrder) {
    const OctreeKey a{1, 1, 0, 0}, b{1, 0, 0, 0}, c{1, 0, 1, 0}, d{2, 0, 0, 0}, e{2, 1, 1, 1};
    const OctreeKey large_1{1, 1, 1, 0}, large_0{0, 0, 0, 0};
    // Hierarchy order scrambled; 2048 is large at capacity 4096, 2047 is not.
    const auto pages = pack_copc_nodes({node(c, 10, 0, 1), node(large_1, 2048), node(e, 3, 5, 6), node(a, 2047, 2, 3),
                                        node(d, 7), node(b, 20, -1, 0), node(large_0, 3000)},
                                       4096, "p");
    ASSERT_TRUE(pages.ok());
    ASSERT_EQ(pages->size(), 4u);
    expect_pieces((*pages)[0], {{large_0, 0, 3000}});
    expect_pieces((*pages)[1], {{large_1, 0, 2048}});
    // Level 1 in Z-order: (0,0,0) -> 0, (1,0,0) -> 1, (0,1,0) -> 2.
    expect_pieces((*pages)[2], {{b, 0, 20}, {a, 0, 2047}, {c, 0, 10}});
    EXPECT_EQ((*pages)[2].bounds_min, (Float3{-1, -1, -1}));
    EXPECT_EQ((*pages)[2].bounds_max, (Float3{3, 3, 3}));
    // Level 2 starts a page of its own.
    expect_pieces((*pages)[3], {{d, 0, 7}, {e, 0, 3}});
}

TEST(PackCopcNodes, SmallNodesFillExactlyTheCapacity) {
    const OctreeKey a{2, 0, 0, 0}, b{2, 1, 0, 0}, c{2, 0, 1, 0};
    const auto exact = pack_copc_nodes({node(a, 2000), node(b, 2000), node(c, 96)}, 4096, "p");
    ASSERT_TRUE(exact.ok());
    ASSERT_EQ(exact->size(), 1u);
    EXPECT_EQ((*exact)[0].point_count, 4096u);
    const auto over = pack_copc_nodes({node(a, 2000), node(b, 2000), node(c, 97)}, 4096, "p");
    ASSERT_TRUE(over.ok());
    ASSERT_EQ(over->size(), 2u);
    expect_pieces((*over)[0], {{a, 0, 2000}, {b, 0, 2000}});
    expect_pieces((*over)[1], {{c, 0, 97}});
}

TEST(PackCopcNodes, Refusals) {
    const auto zero = pack_copc_nodes({node({0, 0, 0, 0}, 5)}, 0, "p");
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(zero.error().message(), "COPC page capacity must be > 0");
    const auto empty = pack_copc_nodes({node({0, 0, 0, 0}, 0)}, 16, "/d/x.copc.laz");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(empty.error().message(), "COPC /d/x.copc.laz: the hierarchy contains no points");
}

TEST(PackCopcNodes, HostileCountsAreCheckedBeforeThePagesAreMade) {
    // One page per point of a node that claims 2^31 - 1 points: far beyond
    // the host budget, refused before a page is made.
    const auto pages = pack_copc_nodes({node({0, 0, 0, 0}, 0x7FFFFFFFu)}, 1, "p");
    ASSERT_FALSE(pages.ok());
    EXPECT_EQ(pages.error().kind(), ErrorKind::Budget);
}

TEST(CopcKeyBox, BisectsTheRootCubeAndMovesIntoTheFrame) {
    struct Case {
        OctreeKey key;
        CopcFrame frame;
        Float3 min;
        Float3 max;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {}, {0, 0, 0}, {8, 8, 8}},
        {{2, 3, 0, 1}, {}, {6, 0, 2}, {8, 2, 4}},
        {{1, 1, 0, 1}, {{1, 2, 3}, false}, {3, -2, 1}, {7, 2, 5}},
    };
    for (const auto& c : cases) {
        const Aabb box = copc_key_box(c.key, {0, 0, 0}, {8, 8, 8}, c.frame);
        EXPECT_EQ(box.min, c.min) << c.key.level;
        EXPECT_EQ(box.max, c.max) << c.key.level;
    }
    // Z-up: a node spanning z 1..3 (and y 1..3) spans y 1..3 and z -3..-1.
    const Aabb up = copc_key_box({0, 0, 0, 0}, {0, 1, 1}, {2, 3, 3}, CopcFrame{{0, 0, 0}, true});
    EXPECT_EQ(up.min, (Float3{0, 1, -3}));
    EXPECT_EQ(up.max, (Float3{2, 3, -1}));
    // The origin is taken off in double precision before narrowing.
    const Aabb far = copc_key_box({0, 0, 0, 0}, {500000.25, 0, 0}, {500001.25, 1, 1}, CopcFrame{{500000, 0, 0}, false});
    EXPECT_EQ(far.min[0], 0.25f);
    EXPECT_EQ(far.max[0], 1.25f);
}

}  // namespace
}  // namespace qv::points::splat
