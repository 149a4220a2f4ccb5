#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "vector/exact/oracle/incircle.hpp"
#include "vector/exact/dyadic/oracle.hpp"

namespace qv::vector::exact::oracle {
using predicates::PredicateStage;
using predicates::StagedValue;

namespace {

using dyadic::sign_of;

double ulps_above(double z, std::int64_t m) {
    return std::bit_cast<double>(std::bit_cast<std::int64_t>(z) + m);
}

TEST(Incircle, StagesOfPlainCases) {
    struct Case {
        const char* name;
        double ax, ay, bx, by, cx, cy, dx, dy;
        PredicateStage stage;
        int sign;
    };
    const Case cases[] = {
        {"centre inside", 1, 0, 0, 1, -1, 0, 0, 0, PredicateStage::Filter, 1},
        {"far outside", 1, 0, 0, 1, -1, 0, 0, 2, PredicateStage::Filter, -1},
        {"clockwise", -1, 0, 0, 1, 1, 0, 0, 0, PredicateStage::Filter, -1},
        // Cocircular with exact differences: an exact zero, no filter.
        {"cocircular integers", 1, 0, 0, 1, -1, 0, 0, -1, PredicateStage::Adaptive, 0},
        {"cocircular 3-4-5", 5, 0, 3, 4, -5, 0, 4, -3, PredicateStage::Adaptive, 0},
    };
    for (const Case& c : cases) {
        const StagedValue o = incircle_with_stage(c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.dx, c.dy);
        EXPECT_EQ(o.stage, c.stage) << c.name;
        EXPECT_EQ(sign_of(o.value), c.sign) << c.name;
        EXPECT_EQ(dyadic::incircle_sign(c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.dx, c.dy), c.sign) << c.name;
    }
    const StagedValue zero = incircle_with_stage(5, 0, 3, 4, -5, 0, 4, -3);
    EXPECT_EQ(zero.value, 0.0);
    EXPECT_FALSE(std::signbit(zero.value));
}

TEST(Incircle, NonFiniteGivesFilterNan) {
    for (int slot = 0; slot < 8; ++slot) {
        double v[8] = {1, 0, 0, 1, -1, 0, 0, 0};
        v[slot] = slot % 2 == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
        const StagedValue o = incircle_with_stage(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        EXPECT_EQ(o.stage, PredicateStage::Filter) << slot;
        EXPECT_TRUE(std::isnan(o.value)) << slot;
    }
}

// d moved a few units in the last place around a point of a circle whose
// centre is not a double offset: differences are inexact, the filter cannot
// decide, and the staged sign is still the oracle's.
TEST(Incircle, NearCocircularSignsAreExact) {
    // Circle of radius 5 about (0.1, 0.7): a, b, c, and d near (0.1 + 4, 0.7 - 3).
    const double x0 = 0.1, y0 = 0.7;
    const double ax = x0 + 5, ay = y0, bx = x0 + 3, by = y0 + 4, cx = x0 - 5, cy = y0;
    int plain_wrong = 0;
    int decided_late = 0;
    for (int i = -6; i <= 6; ++i) {
        for (int j = -6; j <= 6; ++j) {
            const double dx = ulps_above(x0 + 4, i);
            const double dy = ulps_above(y0 - 3, j);
            const int exact = *dyadic::incircle_sign(ax, ay, bx, by, cx, cy, dx, dy);
            const StagedValue o = incircle_with_stage(ax, ay, bx, by, cx, cy, dx, dy);
            EXPECT_EQ(sign_of(o.value), exact) << i << ' ' << j;
            if (o.stage != PredicateStage::Filter) ++decided_late;
            if (sign_of(plain_incircle(ax, ay, bx, by, cx, cy, dx, dy)) != exact) ++plain_wrong;
        }
    }
    EXPECT_GT(decided_late, 0);
    EXPECT_GT(plain_wrong, 0);
}

}  // namespace
}  // namespace qv::vector::exact::oracle
