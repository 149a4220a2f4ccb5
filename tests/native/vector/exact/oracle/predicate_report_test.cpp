#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "vector/exact/oracle/incircle.hpp"
#include "vector/exact/dyadic/oracle.hpp"
#include "vector/exact/oracle/predicate_report.hpp"
#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::exact::oracle {
using predicates::StagedValue;
using predicates::Orientation;
using predicates::orient2d_with_stage;

namespace {

using dyadic::sign_of;

TEST(CaseGenerator, XorshiftFromSeedOne) {
    // 1 -> 1 ^ 1 << 13 = 8193 -> ^ >> 7 = 8257 -> ^ << 17 = 1082269761, and so on.
    CaseGenerator g(1);
    EXPECT_EQ(g.next(), 1082269761u);
    EXPECT_EQ(g.next(), 1152992998833853505u);
    EXPECT_EQ(g.next(), 11177516664432764457u);
    CaseGenerator zero(0);
    CaseGenerator one(1);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(zero.next(), one.next());
}

TEST(CaseGenerator, CoordinatesKeepTheDividendsSign) {
    // The draws above as signed integers, remainder mod 2000001 less 1000000;
    // the third is negative: -7269227409276787159.
    CaseGenerator g(1);
    EXPECT_EQ(g.coordinate(), -730780.0);
    EXPECT_EQ(g.coordinate(), 642337.0);
    EXPECT_EQ(g.coordinate(), -1899827.0);
    double lowest = 0.0, highest = 0.0;
    for (int k = 0; k < 10000; ++k) {
        const double c = g.coordinate();
        EXPECT_EQ(c, std::trunc(c));
        lowest = std::fmin(lowest, c);
        highest = std::fmax(highest, c);
    }
    EXPECT_GE(lowest, -3000000.0);
    EXPECT_LT(lowest, -2000000.0);
    EXPECT_LE(highest, 1000000.0);
    EXPECT_GT(highest, 900000.0);
}

TEST(AdversarialCases, OrientationSignsAreOneThenNegative) {
    CaseGenerator g(853590494);
    for (std::uint64_t j = 0; j < 40; j += 2) {
        const std::uint64_t draw = g.next();
        const OrientationCase c = adversarial_orientation_case(draw, j);
        EXPECT_EQ(c.bx, 134217728.0 + static_cast<double>(draw % 4096) + 1.0);
        const int exact = *dyadic::orientation_sign(c.ax, c.ay, c.bx, c.by, c.cx, c.cy);
        EXPECT_EQ(exact, j % 5 == 0 ? 1 : -1) << j;
        const Orientation staged = orient2d_with_stage(c.ax, c.ay, c.bx, c.by, c.cx, c.cy);
        EXPECT_EQ(sign_of(staged.value), exact) << j;
        if (j % 5 == 0) {
            EXPECT_EQ(staged.value, 1.0) << j;
        }
    }
}

TEST(AdversarialCases, CocircularIncircleIsExactlyZero) {
    CaseGenerator g(853590494);
    int cocircular = 0;
    for (std::uint64_t j = 1; j < 60; j += 2) {
        const IncircleCase c = adversarial_incircle_case(g.next(), j);
        const int exact = *dyadic::incircle_sign(c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.dx, c.dy);
        const StagedValue staged = incircle_with_stage(c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.dx, c.dy);
        if (j % 5 == 0) {
            ++cocircular;
            EXPECT_EQ(exact, 0) << j;
            EXPECT_EQ(staged.value, 0.0) << j;
        } else {
            EXPECT_EQ(exact, -1) << j;  // d just outside
            EXPECT_EQ(sign_of(staged.value), -1) << j;
        }
    }
    EXPECT_EQ(cocircular, 6);  // j = 5, 15, ..., 55
}

TEST(PredicateReport, OneCaseCountsEveryEvaluator) {
    // One ulp off the line: only full expansions decide, the plain formula
    // says collinear.
    PredicateCounters counters;
    orientation(counters, 0.5, 0.5 + 0x1p-53, 12, 12, 24, 24);
    PredicateCounters want;
    want.orientation_cases = 1;
    want.full_expansions = 1;
    want.ablation_errors = 1;
    EXPECT_EQ(counters, want);

    circle(counters, 1, 0, 0, 1, -1, 0, 0, 0);
    want.incircle_cases = 1;
    want.filter_accepts = 1;
    EXPECT_EQ(counters, want);
}

TEST(PredicateReport, CountsAddUp) {
    struct Case {
        std::uint64_t random, adversarial;
        std::uint64_t orientation_cases, incircle_cases;
    };
    const Case cases[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 1, 1}, {0, 3, 2, 1}, {2000, 1000, 1500, 1500}, {7, 5, 7, 5}};
    for (const Case& c : cases) {
        const PredicateCounters r = run_predicate_report(c.random, c.adversarial, 0);
        EXPECT_EQ(r.orientation_cases, c.orientation_cases) << c.random << ' ' << c.adversarial;
        EXPECT_EQ(r.incircle_cases, c.incircle_cases) << c.random << ' ' << c.adversarial;
        EXPECT_EQ(r.filter_accepts + r.adaptive_accepts + r.full_expansions, c.random + c.adversarial);
        EXPECT_EQ(r.exact_errors, 0u);
    }
    const PredicateCounters big = run_predicate_report(2000, 1000, 0);
    // The constructed cases reach the later stages and fool the plain formula.
    EXPECT_GT(big.adaptive_accepts, 0u);
    EXPECT_GT(big.full_expansions, 0u);
    EXPECT_GT(big.ablation_errors, 0u);
    EXPECT_EQ(run_predicate_report(2000, 1000, 1), big);
    EXPECT_EQ(run_predicate_report(0, 0, 12345), PredicateCounters{});
}

}  // namespace
}  // namespace qv::vector::exact::oracle
