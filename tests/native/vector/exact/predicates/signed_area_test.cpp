#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::predicates {
namespace {

using overlay::model::Point;

TEST(SignedArea, UnitSquare) {
    struct Case {
        const char* name;
        std::vector<Point> ring;
        double want;
    };
    const Case cases[] = {
        {"ccw closed", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 2.0},
        {"ccw open", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 2.0},
        {"cw closed", {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, -2.0},
        {"cw open", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, -2.0},
        {"two points", {{0, 0}, {1, 1}}, 0.0},
        {"empty", {}, 0.0},
        {"closed with -0.0 start", {{-0.0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.0, 0}}, 2.0},
    };
    for (const Case& c : cases) EXPECT_EQ(signed_area2(c.ring), c.want) << c.name;
}

TEST(SignedArea, NonFiniteGivesNan) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Point> rings[] = {
        {{0, 0}, {1, nan}, {1, 1}, {0, 0}},
        {{0, 0}, {inf, 0}, {1, 1}, {0, 0}},
        {{nan, 0}, {1, 1}},
        {{-inf, 0}},
    };
    for (const auto& ring : rings) EXPECT_TRUE(std::isnan(signed_area2(ring))) << ring.size();
}

// A sliver far from the origin: the shoelace terms are about 2^60 while the
// area is tiny, so a plain double sum loses its sign.
TEST(SignedArea, ThinRingFarFromOriginKeepsItsSign) {
    const double big = 0x1p30;
    const double u = 0x1p-22;  // the spacing of doubles at 2^30
    // Triangle (big, big), (big + 1, big + 1), (big, big + u): ccw, twice
    // the area = 1 * u - 1 * 0 = u (cross of (1, 1) and (0, u)).
    const std::vector<Point> ccw = {{big, big}, {big + 1, big + 1}, {big, big + u}, {big, big}};
    const std::vector<Point> cw = {{big, big}, {big, big + u}, {big + 1, big + 1}, {big, big}};
    EXPECT_EQ(signed_area2(ccw), u);
    EXPECT_EQ(signed_area2(cw), -u);
}

}  // namespace
}  // namespace qv::vector::exact::predicates
