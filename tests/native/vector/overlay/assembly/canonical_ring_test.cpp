#include "vector/overlay/assembly/canonical_ring.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "vector/overlay/fixtures.hpp"

namespace qv::vector::overlay::assembly {
namespace {

TEST(Canonicalize, OrientationAndStartVertex) {
    struct Case { const char* name; model::Ring ring; bool counter_clockwise; model::Ring want; };
    const Case cases[] = {
        {"counter-clockwise square listed from (1,1)",
         {{1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}}, true,
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
        {"the same square asked clockwise is reversed",
         {{1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}}, false,
         {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}},
        {"a clockwise square asked counter-clockwise is reversed",
         {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, true,
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
        // Equal x: the smaller y decides.
        {"a clockwise triangle keeps its orientation",
         {{0, 5}, {2, 4}, {0, 3}, {0, 5}}, false,
         {{0, 3}, {0, 5}, {2, 4}, {0, 3}}},
        // (0,0) is visited twice as the same double pair: its first
        // occurrence comes first.
        {"a vertex visited twice starts at its first visit",
         {{2, 0}, {2, 1}, {0, 0}, {1, 3}, {0, 3}, {0, 0}, {2, 0}}, true,
         {{0, 0}, {1, 3}, {0, 3}, {0, 0}, {2, 0}, {2, 1}, {0, 0}}},
        // The origin visited as (+0.0, 0) and as (-0.0, 0): -0.0 is the smaller.
        {"-0.0 precedes +0.0",
         {{0.0, 0}, {2, 0}, {2, 2}, {-0.0, 0}, {1, 2}, {0.0, 0}}, true,
         {{-0.0, 0}, {1, 2}, {0.0, 0}, {2, 0}, {2, 2}, {-0.0, 0}}},
        // Zero area counts as clockwise: asked counter-clockwise, it is reversed.
        {"a ring of zero area",
         {{1, 1}, {2, 2}, {0, 0}, {1, 1}}, true,
         {{0, 0}, {2, 2}, {1, 1}, {0, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixtures::rings_text({canonicalize(c.ring, c.counter_clockwise)}), fixtures::rings_text({c.want}))
            << c.name;
    }
}

TEST(Canonicalize, EveryStartGivesTheSameRing) {
    // A pentagon listed from each of its vertices, in both directions.
    const model::Ring pentagon{{3, 0}, {5, 2}, {4, 5}, {1, 4}, {0, 1}, {3, 0}};
    const model::Ring want_ccw{{0, 1}, {3, 0}, {5, 2}, {4, 5}, {1, 4}, {0, 1}};
    const model::Ring want_cw{{0, 1}, {1, 4}, {4, 5}, {5, 2}, {3, 0}, {0, 1}};
    for (std::size_t start = 0; start < 5; ++start) {
        model::Ring listed;
        for (std::size_t i = 0; i <= 5; ++i) listed.push_back(pentagon[(start + i) % 5]);
        for (const model::Ring& ring : {listed, fixtures::reversed(listed)}) {
            EXPECT_EQ(fixtures::rings_text({canonicalize(ring, true)}), fixtures::rings_text({want_ccw})) << start;
            EXPECT_EQ(fixtures::rings_text({canonicalize(ring, false)}), fixtures::rings_text({want_cw})) << start;
        }
    }
}

}  // namespace
}  // namespace qv::vector::overlay::assembly
