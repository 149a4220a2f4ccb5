#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "vector/exact/dyadic/oracle.hpp"
#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::predicates {
namespace {

constexpr double kUlpHalf = 0x1p-53;  // the spacing of doubles just above 0.5

using dyadic::sign_of;

struct StagedCase {
    const char* name;
    double ax, ay, bx, by, cx, cy;
    PredicateStage stage;
    double value;
};

TEST(Orientation, StageAndValue) {
    const StagedCase cases[] = {
        {"ccw unit triangle", 0, 0, 1, 0, 0, 1, PredicateStage::Filter, 1.0},
        {"cw unit triangle", 0, 0, 0, 1, 1, 0, PredicateStage::Filter, -1.0},
        {"collinear integers", 0, 0, 1, 1, 2, 2, PredicateStage::Adaptive, 0.0},
        {"collinear halves", 0.5, 0.5, 12, 12, 24, 24, PredicateStage::Adaptive, 0.0},
        // acy = 0.5 + 2^-53 - 24 is not a double; the exact determinant is
        // (-23.5)(-12) - (-23.5 + 2^-53)(-12) = 12 * 2^-53.
        {"one ulp off the line", 0.5, 0.5 + kUlpHalf, 12, 12, 24, 24, PredicateStage::Exact,
         1.3322676295501878e-15},
    };
    for (const StagedCase& c : cases) {
        const Orientation o = orient2d_with_stage(c.ax, c.ay, c.bx, c.by, c.cx, c.cy);
        EXPECT_EQ(o.stage, c.stage) << c.name;
        EXPECT_EQ(o.value, c.value) << c.name;
    }
    EXPECT_EQ(12.0 * kUlpHalf, 1.3322676295501878e-15);
}

TEST(Orientation, NonFiniteCoordinateGivesFilterNan) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, -inf}) {
        for (int slot = 0; slot < 6; ++slot) {
            std::array<double, 6> v{0, 0, 1, 0, 0, 1};
            v[slot] = bad;
            const Orientation o = orient2d_with_stage(v[0], v[1], v[2], v[3], v[4], v[5]);
            EXPECT_EQ(o.stage, PredicateStage::Filter) << slot;
            EXPECT_TRUE(std::isnan(o.value)) << slot;
        }
    }
}

// The exact determinant of a = (0.5 + i u, 0.5 + j u), b = (12, 12),
// c = (24, 24) with u = 2^-53 is 12 (j - i) u: its sign, row j = 8 first,
// column i = -8 first, as evaluated with rational arithmetic. Every rounded
// difference is -23.5 or -12, so the plain formula says 0 throughout.
constexpr std::array<std::string_view, 17> kNearLineSigns = {
    "++++++++++++++++0", "+++++++++++++++0-", "++++++++++++++0--", "+++++++++++++0---",
    "++++++++++++0----", "+++++++++++0-----", "++++++++++0------", "+++++++++0-------",
    "++++++++0--------", "+++++++0---------", "++++++0----------", "+++++0-----------",
    "++++0------------", "+++0-------------", "++0--------------", "+0---------------",
    "0----------------",
};

TEST(Orientation, NearDegenerateSignsAreExact) {
    int plain_wrong = 0;
    int exact_stage = 0;
    for (int j = 8; j >= -8; --j) {
        for (int i = -8; i <= 8; ++i) {
            const char symbol = kNearLineSigns[8 - j][i + 8];
            const int want = symbol == '+' ? 1 : symbol == '-' ? -1 : 0;
            const double ax = 0.5 + i * kUlpHalf;
            const double ay = 0.5 + j * kUlpHalf;
            const Orientation o = orient2d_with_stage(ax, ay, 12, 12, 24, 24);
            EXPECT_EQ(sign_of(o.value), want) << "i=" << i << " j=" << j;
            // The top component approximates the exact value closely.
            const double exact = 12.0 * (j - i) * kUlpHalf;
            EXPECT_LE(std::fabs(o.value - exact), std::fabs(exact) * 0x1p-51) << i << ' ' << j;
            if (o.stage == PredicateStage::Exact) ++exact_stage;
            const double plain = (ax - 24) * (12 - 24) - (ay - 24) * (12 - 24);
            if (sign_of(plain) != want) ++plain_wrong;
        }
    }
    EXPECT_GT(plain_wrong, 0);
    // Only a = (0.5, 0.5) has exact differences.
    EXPECT_EQ(exact_stage, 17 * 17 - 1);
}

TEST(Orientation, SwapNegatesAndRotationKeeps) {
    const double u = kUlpHalf;
    const std::array<double, 6> triples[] = {
        {0, 0, 1, 0, 0, 1},
        {0.5, 0.5 + u, 12, 12, 24, 24},
        {0.5 + 3 * u, 0.5 - 2 * u, 12, 12, 24, 24},
        {0.5, 0.5, 12, 12, 24, 24},
        {-1e-300, 3e-301, 7.0, -2.5, 1e10, 1e10 + 1},
        {0.1, 0.2, 0.30000000000000004, 0.6000000000000001, 0.7, 1.4},
    };
    for (const auto& t : triples) {
        const int abc = sign_of(orient2d_with_stage(t[0], t[1], t[2], t[3], t[4], t[5]).value);
        const int bac = sign_of(orient2d_with_stage(t[2], t[3], t[0], t[1], t[4], t[5]).value);
        const int bca = sign_of(orient2d_with_stage(t[2], t[3], t[4], t[5], t[0], t[1]).value);
        const int cab = sign_of(orient2d_with_stage(t[4], t[5], t[0], t[1], t[2], t[3]).value);
        EXPECT_EQ(bac, -abc) << t[0];
        EXPECT_EQ(bca, abc) << t[0];
        EXPECT_EQ(cab, abc) << t[0];
    }
}

}  // namespace
}  // namespace qv::vector::exact::predicates
