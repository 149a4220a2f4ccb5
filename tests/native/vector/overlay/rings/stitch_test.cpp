#include "vector/overlay/rings/stitch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vector/overlay/fixtures.hpp"

namespace qv::vector::overlay::rings {
namespace {

using fixtures::seg;

std::string text(const std::vector<model::Ring>& rings) { return fixtures::rings_text(rings); }

std::string stitched(const std::vector<model::Segment>& edges) {
    auto rings = stitch(edges);
    if (!rings) return "error: " + rings.error().message;
    return text(*rings);
}

TEST(Stitch, NoEdgesNoRings) {
    const auto rings = stitch({});
    ASSERT_TRUE(rings.ok());
    EXPECT_TRUE(rings->empty());
}

TEST(Stitch, TriangleInAnyOrderStartsAtEdgeZero) {
    const std::vector<model::Segment> triangle{seg(0, 0, 2, 0), seg(2, 0, 1, 1), seg(1, 1, 0, 0)};
    std::vector<std::size_t> order{0, 1, 2};
    do {
        std::vector<model::Segment> edges;
        for (std::size_t i : order) edges.push_back(triangle[i]);
        // The ring follows the edges from the start of edges[0] around.
        model::Ring want{edges[0].start};
        for (std::size_t step = 0; step < 3; ++step) want.push_back(triangle[(order[0] + step) % 3].end);
        EXPECT_EQ(stitched(edges), text({want})) << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(Stitch, SquaresTouchingAtACornerGiveTwoRings) {
    // At (1,1) two edges arrive and two leave; the sharpest left turn keeps
    // each square's loop to itself.
    const std::vector<model::Segment> edges{
        seg(0, 0, 1, 0), seg(1, 0, 1, 1), seg(1, 1, 0, 1), seg(0, 1, 0, 0),
        seg(1, 1, 2, 1), seg(2, 1, 2, 2), seg(2, 2, 1, 2), seg(1, 2, 1, 1),
    };
    EXPECT_EQ(stitched(edges), text({{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}},
                                     {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}}));
    // The same from the other square's side.
    const std::vector<model::Segment> swapped(edges.rbegin(), edges.rend());
    EXPECT_EQ(stitched(swapped), text({{{1, 2}, {1, 1}, {2, 1}, {2, 2}, {1, 2}},
                                       {{0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}}}));
}

TEST(Stitch, SharpestLeftTurnFromBelowToTheUpperHalf) {
    // Two triangles touch at the origin. Arriving from (0,-1), heading north,
    // the ways out are north-west (a left turn, into the upper half-plane) and
    // south-east (a sharp right turn, the last in angular order): the walk
    // turns left and each triangle stays a ring of its own.
    const std::vector<model::Segment> edges{
        seg(0, -1, 0, 0), seg(0, 0, 1, -1), seg(0, 0, -1, 1),
        seg(1, -1, 1, 0), seg(-1, 1, 0, -1), seg(1, 0, 0, 0),
    };
    EXPECT_EQ(stitched(edges), text({{{0, -1}, {0, 0}, {-1, 1}, {0, -1}}, {{0, 0}, {1, -1}, {1, 0}, {0, 0}}}));
}

TEST(Stitch, ThreeLoopsThroughOneVertex) {
    // Three counter-clockwise triangles meet at the origin, at angles around
    // 0-27, 117-153 and 243-297 degrees. Whichever loop the walk comes in from,
    // it must leave along the same loop, not the next one round.
    const std::vector<model::Segment> east{seg(0, 0, 2, 0), seg(2, 0, 2, 1), seg(2, 1, 0, 0)};
    const std::vector<model::Segment> northwest{seg(0, 0, -1, 2), seg(-1, 2, -2, 1), seg(-2, 1, 0, 0)};
    const std::vector<model::Segment> south{seg(0, 0, -1, -2), seg(-1, -2, 1, -2), seg(1, -2, 0, 0)};
    struct Case { std::vector<model::Segment> edges; std::vector<model::Ring> want; };
    const Case cases[] = {
        // Arrives from (2,1) first, with all three ways out unused.
        {{east[1], south[0], northwest[2], south[2], east[2], northwest[0], south[1], east[0], northwest[1]},
         {{{2, 0}, {2, 1}, {0, 0}, {2, 0}},
          {{0, 0}, {-1, -2}, {1, -2}, {0, 0}},
          {{-2, 1}, {0, 0}, {-1, 2}, {-2, 1}}}},
        // Arrives from (1,-2) first.
        {{south[1], east[0], northwest[0], east[1], south[0], east[2], northwest[1], south[2], northwest[2]},
         {{{-1, -2}, {1, -2}, {0, 0}, {-1, -2}},
          {{0, 0}, {2, 0}, {2, 1}, {0, 0}},
          {{0, 0}, {-1, 2}, {-2, 1}, {0, 0}}}},
        // Arrives from (-2,1) first.
        {{northwest[1], northwest[2], south[2], east[2], east[0], south[0], northwest[0], east[1], south[1]},
         {{{-1, 2}, {-2, 1}, {0, 0}, {-1, 2}},
          {{1, -2}, {0, 0}, {-1, -2}, {1, -2}},
          {{2, 1}, {0, 0}, {2, 0}, {2, 1}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(stitched(c.edges), text(c.want));
}

TEST(Stitch, HoleTouchingItsShellBecomesARingOfItsOwn) {
    // A clockwise triangular hole touches the square's bottom edge at (2,0).
    // Coming along the bottom, the sharpest left turn enters the hole, so the
    // face boundary is walked through (2,0) twice; cut there, it is the
    // clockwise hole and the counter-clockwise shell, each simple.
    const std::vector<model::Segment> edges{
        seg(0, 0, 2, 0), seg(2, 0, 4, 0), seg(4, 0, 4, 4), seg(4, 4, 0, 4), seg(0, 4, 0, 0),
        seg(2, 0, 1, 2), seg(1, 2, 3, 2), seg(3, 2, 2, 0),
    };
    EXPECT_EQ(stitched(edges),
              text({{{2, 0}, {1, 2}, {3, 2}, {2, 0}}, {{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}}));
}

TEST(Stitch, SplitAtRepeatedVerticesGivesSimpleLoops) {
    struct Case {
        model::Ring ring;
        std::vector<model::Ring> want;
    };
    const Case cases[] = {
        // Simple: unchanged, signed zeros and all.
        {{{0, 0}, {1, 0}, {0, 1}, {-0.0, 0}}, {{{0, 0}, {1, 0}, {0, 1}, {-0.0, 0}}}},
        // Two holes touching each other and the shell, one walk: (1,1) and
        // (2,2) each met twice.
        {{{0, 0}, {4, 0}, {4, 4}, {2, 2}, {3, 2}, {3, 3}, {2, 2}, {1, 1}, {2, 1}, {2, 2}, {0, 4}, {0, 0}},
         {{{2, 2}, {3, 2}, {3, 3}, {2, 2}}, {{2, 2}, {1, 1}, {2, 1}, {2, 2}}, {{0, 0}, {4, 0}, {4, 4}, {2, 2}, {0, 4}, {0, 0}}}},
        // A loop of two edges (out and back) is no ring.
        {{{0, 0}, {4, 0}, {5, 1}, {4, 0}, {4, 4}, {0, 0}}, {{{0, 0}, {4, 0}, {4, 4}, {0, 0}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(text(split_at_repeated_vertices(c.ring)), text(c.want));
}

TEST(Stitch, CollinearWaysOutOrderByEndPoint) {
    // Two edges leave (1,0) in the same direction, to (2,0) and to (3,0).
    // Equal directions sort by end key, and the walk arriving from (0,0)
    // scans from the last: it takes (3,0), and the triangle over (2,0) is
    // left for a ring of its own.
    const std::vector<model::Segment> edges{
        seg(0, 0, 1, 0), seg(1, 0, 2, 0), seg(2, 0, 1, 1), seg(1, 1, 1, 0),
        seg(1, 0, 3, 0), seg(3, 0, 0, 2), seg(0, 2, 0, 0),
    };
    EXPECT_EQ(stitched(edges),
              text({{{0, 0}, {1, 0}, {3, 0}, {0, 2}, {0, 0}}, {{1, 0}, {2, 0}, {1, 1}, {1, 0}}}));
}

TEST(Stitch, LoopsOfOneOrTwoEdgesAreDropped) {
    EXPECT_EQ(stitched({seg(1, 1, 1, 1)}), "");
    EXPECT_EQ(stitched({seg(0, 0, 1, 0), seg(1, 0, 0, 0)}), "");
    EXPECT_EQ(stitched({seg(5, 5, 5, 5), seg(0, 0, 2, 0), seg(2, 0, 1, 1), seg(1, 1, 0, 0)}),
              text({{{0, 0}, {2, 0}, {1, 1}, {0, 0}}}));
}

TEST(Stitch, EdgesThatDoNotCloseFail) {
    struct Case { std::vector<model::Segment> edges; std::string message; };
    const Case cases[] = {
        {{seg(0, 0, 1, 0)},
         "open boundary after snap-rounded subdivision at Point { x: 1.0, y: 0.0 }"},
        // The first three close a ring; the walk from the fourth reaches (2,0),
        // whose only way out is used.
        {{seg(0, 0, 2, 0), seg(2, 0, 1, 1), seg(1, 1, 0, 0), seg(3, 0, 2, 0)},
         "no unused outgoing boundary edge while stitching"},
        // A triangle whose vertex on the y axis arrives as -0.0 and leaves as
        // +0.0: equal as numbers, but two different vertex keys.
        {{seg(0, 0, 1, 0), seg(1, 0, -0.0, 1), seg(0.0, 1, 0, 0)},
         "open boundary after snap-rounded subdivision at Point { x: -0.0, y: 1.0 }"},
    };
    for (const Case& c : cases) EXPECT_EQ(stitched(c.edges), "error: " + c.message);
}

TEST(Stitch, ClosesOnItsOriginWhateverTheSignOfZero) {
    // The loop returns to its origin (0,0) as (-0.0, 0): closing compares numbers.
    EXPECT_EQ(stitched({seg(0, 0, 1, 0), seg(1, 0, 0, 1), seg(0, 1, -0.0, 0)}),
              text({{{0, 0}, {1, 0}, {0, 1}, {-0.0, 0}}}));
}

TEST(Stitch, AWalkThroughBothZerosOfOnePointIsCut) {
    // The walk passes (0,1) and later (-0.0,1): two vertex keys, each left by
    // one edge, but one point as a number, so the ring is cut there as a
    // ring through one vertex twice is.
    EXPECT_EQ(stitched({seg(2, 0, 0, 1), seg(0, 1, -1, 2), seg(-1, 2, 1, 2), seg(1, 2, -0.0, 1), seg(-0.0, 1, -2, 0),
                        seg(-2, 0, 2, 0)}),
              text({{{0, 1}, {-1, 2}, {1, 2}, {-0.0, 1}}, {{2, 0}, {0, 1}, {-2, 0}, {2, 0}}}));
}

}  // namespace
}  // namespace qv::vector::overlay::rings
