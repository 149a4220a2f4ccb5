#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::predicates {
namespace {

// The weight of the lowest set bit of a non-zero double.
double lowest_bit(double v) {
    int exponent = 0;
    double m = std::frexp(std::fabs(v), &exponent);  // m in [0.5, 1)
    double weight = std::ldexp(1.0, exponent - 1);
    while (m != 0.0) {
        m *= 2.0;
        if (m >= 1.0) m -= 1.0;
        if (m == 0.0) break;
        weight /= 2.0;
    }
    return weight;
}

// Components grow in magnitude without overlapping, and only zero itself is
// stored as a zero component.
void expect_well_formed(const Expansion& e, const char* what) {
    ASSERT_FALSE(e.empty()) << what;
    if (e.size() == 1) return;
    for (std::size_t i = 0; i < e.size(); ++i) EXPECT_NE(e[i], 0.0) << what << " component " << i;
    for (std::size_t i = 0; i + 1 < e.size(); ++i) {
        EXPECT_LT(std::fabs(e[i]), lowest_bit(e[i + 1])) << what << " components " << i << ", " << i + 1;
    }
}

TEST(Expansion, ZeroEdgeCases) {
    const Expansion zero{0.0};
    const Expansion some{0x1p-60, 1.0};
    EXPECT_EQ(expansion_sum(zero, zero), zero);
    EXPECT_EQ(expansion_sum({}, {}), zero);
    EXPECT_EQ(expansion_sum(some, {}), some);
    EXPECT_EQ(expansion_sum({}, some), some);
    EXPECT_EQ(scale_expansion(some, 0.0), zero);
    EXPECT_EQ(scale_expansion(some, -0.0), zero);
    EXPECT_EQ(scale_expansion({}, 3.0), zero);
    EXPECT_EQ(expansion_product(some, {}), zero);
    EXPECT_EQ(expansion_product({}, some), zero);
    const Expansion minus_some{-0x1p-60, -1.0};
    EXPECT_EQ(expansion_sum(some, minus_some), zero);
    EXPECT_EQ(top_component(zero), 0.0);
    EXPECT_EQ(top_component(std::vector<double>{}), 0.0);
    EXPECT_EQ(top_component(std::vector<double>{-2.0, 0.0}), -2.0);
}

// A transformation's rounded result and error as an expansion: the error is
// left out when the rounding was exact, so zero stays the one-element [0.0].
TEST(Expansion, OfATransformationDropsAZeroError) {
    struct Case {
        const char* name;
        TwoDoubles t;
        Expansion want;
    };
    const Case cases[] = {
        {"inexact difference", two_diff(1.0, 0x1p-60), {-0x1p-60, 1.0}},
        {"exact difference", two_diff(3.0, 1.0), {2.0}},
        {"zero difference", two_diff(0.1, 0.1), {0.0}},
        // (2^27 + 1)^2 = 2^54 + 2^28 + 1: the 1 is the rounding error.
        {"inexact product", two_product(134217729.0, 134217729.0), {1.0, 0x1p54 + 0x1p28}},
        {"zero product", two_product(0.0, 5.0), {0.0}},
        {"inexact sum", two_sum(0x1p53, 1.0), {1.0, 0x1p53}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expansion_of(c.t), c.want) << c.name;
        expect_well_formed(expansion_of(c.t), c.name);
    }
}

// Values with a few widely spread bits, each derived by hand.
TEST(Expansion, ExactResults) {
    const double a = 1.0 + 0x1p-30;
    struct Case {
        const char* name;
        Expansion got;
        Expansion want;
    };
    const Case cases[] = {
        // (1 + 2^-30)^2 = 1 + 2^-29 + 2^-60
        {"square", expansion_product(std::vector{a}, std::vector{a}), {0x1p-60, 1.0 + 0x1p-29}},
        // (1 + 2^-30)^2 - 1 * 1
        {"cross", cross_expansion(std::vector{a}, std::vector{1.0}, std::vector{1.0}, std::vector{a}),
         {0x1p-60, 0x1p-29}},
        {"lift", lift_expansion(std::vector{3.0}, std::vector{4.0}), {25.0}},
        // 1 + 2^-60 and 2^-30 + 2^-100 add without rounding.
        {"sum", expansion_sum(std::vector{0x1p-60, 1.0}, std::vector{0x1p-100, 0x1p-30}),
         {0x1p-100, 0x1p-60, 1.0 + 0x1p-30}},
        // (1 + 2^-60) * 3 = 3 + 3 * 2^-60
        {"scale", scale_expansion(std::vector{0x1p-60, 1.0}, 3.0), {3 * 0x1p-60, 3.0}},
        // 2^53 + 1 - 1 cancels to 2^53.
        {"cancel", expansion_sum(std::vector{1.0, 0x1p53}, std::vector{-1.0}), {0x1p53}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.name;
        expect_well_formed(c.got, c.name);
    }
}

// Long chains of products and sums keep the invariants, and a value minus
// itself is exactly zero. (The chain's values are set against the exact
// oracle in the oracle's tests.)
TEST(Expansion, ChainsStayWellFormed) {
    Expansion acc{0.0};
    double v = 0.1;
    for (int k = 0; k < 40; ++k) {
        v = v * 1.7 + 0.3;
        const Expansion term = scale_expansion(expansion_product(std::vector{v}, std::vector{1.0 / v}), v);
        acc = expansion_sum(acc, term);
        expect_well_formed(acc, "chain");
        const Expansion squared = expansion_product(acc, acc);
        expect_well_formed(squared, "square of chain");
        Expansion negated = squared;
        for (double& c : negated) c = -c;
        EXPECT_EQ(expansion_sum(squared, negated), Expansion{0.0}) << k;
    }
}

}  // namespace
}  // namespace qv::vector::exact::predicates
