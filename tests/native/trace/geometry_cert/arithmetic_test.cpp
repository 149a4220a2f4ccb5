// Outward-rounded intervals, interval derivatives and the f32 bound helpers:
// the fixed cases, the refusals and the exact-zero shortcuts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

#include "trace/geometry_cert/derivative.hpp"
#include "trace/geometry_cert/f32_bounds.hpp"
#include "trace/geometry_cert/interval.hpp"

namespace gc = qv::trace::geometry_cert;
using gc::Ad;
using gc::Iv;
using gc::Uncertifiable;

namespace {

// Pins down the certificate arithmetic from the bottom up: single rounding steps, then intervals,
// then values carrying six interval partials, then the f32 helpers built for the same bounds.
// Where the result is fully determined the tests compare bit patterns; elsewhere they ask that the
// true value lie between lo and hi, often with a cap on the width so that a uselessly wide
// enclosure fails too. Operations return a result that is either a value or an Uncertifiable kind,
// so a test checks ok() before it dereferences. The tests share no mutable state and can run in
// any order.
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Comparing representations tells -0.0 from +0.0, which == treats as equal.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A bound of -0.0 fails against an expected 0.0, so this also fixes the sign of zero.
void expect_exactly(const Iv& got, double lo, double hi) {
    EXPECT_EQ(bits(got.lo), bits(lo)) << got.lo << " vs " << lo;
    EXPECT_EQ(bits(got.hi), bits(hi)) << got.hi << " vs " << hi;
}

// ASSERT_FALSE returns from this helper before error() is read on a success, but the calling test
// carries on with its next check.
template <class T>
void expect_refused(const gc::CertResult<T>& r, Uncertifiable kind = Uncertifiable::UnresolvedRoot) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kind);
}

}  // namespace

TEST(RoundingSteps, FollowIeeeNextDownAndNextUp) {
    struct Case {
        double x, down, up;
    };
    const double max = std::numeric_limits<double>::max();
    // Both zeros step to the smallest subnormal of either sign, so no step is lost at zero.
    // Stepping outward from an infinity stays there, while stepping inward gives the largest
    // finite double.
    const Case cases[] = {
        {1.0, std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0)},
        {-1.0, std::nextafter(-1.0, -2.0), std::nextafter(-1.0, 0.0)},
        {0.0, -kTiny, kTiny},
        {-0.0, -kTiny, kTiny},
        {kTiny, 0.0, 2 * kTiny},
        {max, std::nextafter(max, 0.0), kInf},
        {kInf, max, kInf},
        {-kInf, -kInf, -max},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(gc::next_down(c.x)), bits(c.down)) << c.x;
        EXPECT_EQ(bits(gc::next_up(c.x)), bits(c.up)) << c.x;
    }
    // The sign bit plus a mantissa of one, which is -kTiny spelled out independently of
    // numeric_limits.
    EXPECT_EQ(bits(gc::next_down(0.0)), 0x8000000000000001ull);
    // NaN is kept out of the table because its payload bits are not part of the contract; only
    // staying NaN is.
    EXPECT_TRUE(std::isnan(gc::next_up(std::nan(""))));
    EXPECT_TRUE(std::isnan(gc::next_down(std::nan(""))));
}

TEST(IntervalArithmetic, StepsEveryBoundOutwardEvenWhenExact) {
    // 1 + 0 is exact in double, yet both ends must still move by one step: the code does not try
    // to detect exactness, apart from the zero cases tested below.
    auto sum = Iv::add({1.0, 1.0}, {0.0, 0.0});
    ASSERT_TRUE(sum.ok());
    expect_exactly(*sum, gc::next_down(1.0), gc::next_up(1.0));
    auto diff = Iv::sub({3.0, 4.0}, {1.0, 2.0});
    ASSERT_TRUE(diff.ok());
    expect_exactly(*diff, gc::next_down(1.0), gc::next_up(3.0));
    // The corner products are 10, -8, -15 and 12, so the extremes come from 3·-5 and 3·4, not from
    // matching ends.
    auto product = Iv::mul({-2.0, 3.0}, {-5.0, 4.0});
    ASSERT_TRUE(product.ok());
    expect_exactly(*product, gc::next_down(-15.0), gc::next_up(12.0));
    // The quotient is widened twice: in the reciprocal and in the product.
    auto quotient = Iv::div({1.0, 1.0}, {4.0, 4.0});
    ASSERT_TRUE(quotient.ok());
    EXPECT_EQ(quotient->lo, gc::next_down(gc::next_down(0.25)));
    EXPECT_EQ(quotient->hi, gc::next_up(gc::next_up(0.25)));
    // The real range is [2/-2, 1/-4] = [-1, -0.25]; a negative divisor swaps which ends produce
    // the extremes. The last check stops the upper bound from drifting far above -0.25.
    auto negative = Iv::div({1.0, 2.0}, {-4.0, -2.0});
    ASSERT_TRUE(negative.ok());
    EXPECT_LE(negative->lo, -1.0);
    EXPECT_GE(negative->hi, -0.25);
    EXPECT_LT(negative->hi, -0.2499);
}

TEST(IntervalArithmetic, ExactZerosStayExactlyZero) {
    struct Case {
        const char* what;
        gc::CertResult<Iv> result;
    };
    // Stepping outward here would give [-kTiny, kTiny] and make unused derivative slots grow. The
    // result must be +0.0 even for -0.0 - 0.0, which plain IEEE subtraction leaves at -0.0.
    const Case cases[] = {
        {"add of zeros of both signs", Iv::add({0.0, 0.0}, {-0.0, 0.0})},
        {"sub of zeros", Iv::sub({-0.0, -0.0}, {0.0, 0.0})},
        {"mul by an exact zero", Iv::mul({0.0, 0.0}, {-1e300, 1e300})},
        {"mul of a huge interval by zero", Iv::mul({-1e308, 1e308}, {-0.0, -0.0})},
        {"div of zero", Iv::div({0.0, 0.0}, {2.0, 3.0})},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.result.ok()) << c.what;
        expect_exactly(*c.result, 0.0, 0.0);
    }
}

TEST(IntervalArithmetic, RefusesInsteadOfReturningAnInfiniteBound) {
    expect_refused(Iv::mul({1e200, 1e200}, {1e200, 1e200}));
    // One bad end is enough: the lower bound is about 1, but the upper one would be 3.4e308,
    // beyond the largest double of about 1.8e308.
    expect_refused(Iv::add({1.0, 1.7e308}, {0.0, 1.7e308}));
    expect_refused(Iv::sub({-1.7e308, 0.0}, {0.0, 1.7e308}));
    // The largest double steps up to infinity: the step alone overflows.
    const double max = std::numeric_limits<double>::max();
    expect_refused(Iv::add({max, max}, {0.0, 0.0}));
    // The reciprocal, about 1e300, is still finite; it is the product of about 1e600 that
    // overflows.
    expect_refused(Iv::div({1e300, 1e300}, {1e-300, 1e-300}));
    expect_refused(Iv::mul({std::nan(""), 1.0}, {1.0, 2.0}));
}

TEST(IntervalArithmetic, RefusesADivisorThatTouchesOrContainsZero) {
    // Endpoints belong to the interval, so a divisor that merely ends at zero is refused, and -0.0
    // counts as zero.
    for (Iv divisor : {Iv{0.0, 2.0}, Iv{-1.0, 1.0}, Iv{-3.0, -0.0}, Iv{0.0, 0.0}, Iv{std::nan(""), 1.0}})
        expect_refused(Iv::div({1.0, 1.0}, divisor));
}

TEST(Derivatives, SqrtEnclosesTheRootAndDividesThePartials) {
    // A lower bound of exactly zero is refused although the root exists, because the partial 1 /
    // (2·sqrt) has no finite bound there.
    expect_refused(Ad::sqrt(Ad::variable({0.0, 4.0}, 0)));
    expect_refused(Ad::sqrt(Ad::variable({-1.0, 4.0}, 0)));
    Ad x = Ad::variable({4.0, 4.0}, 2);
    // Slot 4 is filled by hand with a sign-changing partial; variable() seeded only slot 2 with 1.
    // Dividing by 2·sqrt(4) = 4 turns [-1, 3] into [-0.25, 0.75].
    x.d[4] = {-1.0, 3.0};
    auto r = Ad::sqrt(x);
    ASSERT_TRUE(r.ok());
    EXPECT_LT(r->v.lo, 2.0);  // stepped below even though sqrt(4) is exact
    EXPECT_GT(r->v.hi, 2.0);
    EXPECT_LT(r->v.hi - r->v.lo, 1e-14);
    // d/dx sqrt = 1 / (2·sqrt): 0.25 for the variable, [-0.25, 0.75] for slot 4.
    EXPECT_LE(r->d[2].lo, 0.25);
    EXPECT_GE(r->d[2].hi, 0.25);
    EXPECT_LT(r->d[2].hi - r->d[2].lo, 1e-14);
    EXPECT_LE(r->d[4].lo, -0.25);
    EXPECT_GE(r->d[4].hi, 0.75);
    // Slots with no dependence must come out as exact zeros, not as tiny intervals around zero.
    for (int i : {0, 1, 3, 5}) expect_exactly(r->d[i], 0.0, 0.0);
}

TEST(Derivatives, ProductRuleAndConstantsKeepUnusedSlotsExactlyZero) {
    // The value range is [3·-1, 3·5] = [-3, 15].
    auto constants = Ad::mul(Ad::constant({2.0, 3.0}), Ad::constant({-1.0, 5.0}));
    ASSERT_TRUE(constants.ok());
    for (const Iv& d : constants->d) expect_exactly(d, 0.0, 0.0);
    EXPECT_LE(constants->v.lo, -3.0);
    EXPECT_GE(constants->v.hi, 15.0);
    // x·y at x = 3 (slot 0), y = 5 (slot 1): partials 5 and 3.
    auto xy = Ad::mul(Ad::variable({3.0, 3.0}, 0), Ad::variable({5.0, 5.0}, 1));
    ASSERT_TRUE(xy.ok());
    EXPECT_LE(xy->d[0].lo, 5.0);
    EXPECT_GE(xy->d[0].hi, 5.0);
    EXPECT_LE(xy->d[1].lo, 3.0);
    EXPECT_GE(xy->d[1].hi, 3.0);
    for (int i = 2; i < 6; ++i) expect_exactly(xy->d[i], 0.0, 0.0);
}

TEST(Derivatives, QuotientRuleEnclosesBothPartials) {
    // x / y at x = 1, y = 2: d/dx = 1/2, d/dy = -1/4.
    auto q = Ad::div(Ad::variable({1.0, 1.0}, 0), Ad::variable({2.0, 2.0}, 1));
    ASSERT_TRUE(q.ok());
    EXPECT_LE(q->v.lo, 0.5);
    EXPECT_GE(q->v.hi, 0.5);
    EXPECT_LE(q->d[0].lo, 0.5);
    EXPECT_GE(q->d[0].hi, 0.5);
    EXPECT_LE(q->d[1].lo, -0.25);
    EXPECT_GE(q->d[1].hi, -0.25);
    EXPECT_LT(q->d[1].hi - q->d[1].lo, 1e-14);
    // The quotient inherits the interval rule for divisors: containing zero or touching it is
    // refused, even with a constant numerator.
    expect_refused(Ad::div(Ad::constant({1.0, 1.0}), Ad::variable({-1.0, 1.0}, 0)));
    expect_refused(Ad::div(Ad::constant({1.0, 1.0}), Ad::variable({0.0, 1.0}, 0)));
}

TEST(Derivatives, SumAndDifferenceRefuseOnOverflow) {
    // Both operands depend on slot 0, so their partials add: 1 + 1 = 2. In the difference below
    // they cancel, but 1 - 1 is only enclosed, since the operands themselves are not zero.
    auto sum = Ad::add(Ad::variable({1.0, 2.0}, 0), Ad::variable({3.0, 4.0}, 0));
    ASSERT_TRUE(sum.ok());
    EXPECT_LE(sum->d[0].lo, 2.0);
    EXPECT_GE(sum->d[0].hi, 2.0);
    auto diff = Ad::sub(Ad::variable({1.0, 2.0}, 0), Ad::variable({3.0, 4.0}, 0));
    ASSERT_TRUE(diff.ok());
    EXPECT_LE(diff->d[0].lo, 0.0);
    EXPECT_GE(diff->d[0].hi, 0.0);
    EXPECT_LE(diff->v.lo, -3.0);
    EXPECT_GE(diff->v.hi, -1.0);
    Ad big = Ad::constant({1.0, 1.0});
    // The values add to a harmless 2; only the partial in slot 5 overflows, so a refusal proves
    // that partials are checked as well.
    big.d[5] = {1.7e308, 1.7e308};
    expect_refused(Ad::add(big, big));
}

TEST(Derivatives, AbsNegatesAllSevenIntervalsOrRefusesWithDensity) {
    Ad x = Ad::variable({-2.0, -1.0}, 1);
    x.d[3] = {0.5, 4.0};
    // The unqualified call is found through the namespace of its argument type.
    auto a = ad_abs(x);
    ASSERT_TRUE(a.ok());
    // Negation swaps the ends and is exact, so no outward step is allowed here: [-2, -1] becomes
    // [1, 2] bit for bit.
    expect_exactly(a->v, 1.0, 2.0);
    expect_exactly(a->d[1], -1.0, -1.0);
    expect_exactly(a->d[3], -4.0, -0.5);
    EXPECT_EQ(std::signbit(a->d[0].lo), true);  // exact negation of +0.0
    auto unchanged = ad_abs(Ad::variable({1.0, 2.0}, 0));
    ASSERT_TRUE(unchanged.ok());
    expect_exactly(unchanged->d[0], 1.0, 1.0);
    // When the interval reaches zero the sign, and with it the choice of negating or not, is
    // undecided. The kind is Density here, unlike the UnresolvedRoot of the arithmetic above.
    for (Iv v : {Iv{0.0, 1.0}, Iv{-1.0, 0.0}, Iv{-1.0, 1.0}, Iv{std::nan(""), std::nan("")}})
        expect_refused(ad_abs(Ad::variable(v, 0)), Uncertifiable::Density);
}

TEST(Derivatives, DotAndCrossOfVectors) {
    const std::array<Ad, 3> a = {Ad::variable({1.0, 1.0}, 0), Ad::variable({2.0, 2.0}, 1), Ad::variable({3.0, 3.0}, 2)};
    // 1·4 + 2·5 + 3·6 = 32, and the partial in slot i is the constant it is multiplied by, 4 + i.
    auto dot = gc::dot_iv(a, {Iv{4.0, 4.0}, Iv{5.0, 5.0}, Iv{6.0, 6.0}});
    ASSERT_TRUE(dot.ok());
    EXPECT_LE(dot->v.lo, 32.0);
    EXPECT_GE(dot->v.hi, 32.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(dot->d[i].lo, 4.0 + i);
        EXPECT_GE(dot->d[i].hi, 4.0 + i);
    }
    // The first two components consist of products with an exact zero factor, so the zero shortcut
    // must carry through the subtraction.
    auto cross = gc::cross_iv({Iv{1.0, 1.0}, Iv{0.0, 0.0}, Iv{0.0, 0.0}}, {Iv{0.0, 0.0}, Iv{1.0, 1.0}, Iv{0.0, 0.0}});
    ASSERT_TRUE(cross.ok());
    expect_exactly((*cross)[0], 0.0, 0.0);
    expect_exactly((*cross)[1], 0.0, 0.0);
    EXPECT_LE((*cross)[2].lo, 1.0);
    EXPECT_GE((*cross)[2].hi, 1.0);
    // The third component would be 1e400 - 1e400. The products are refused before any cancellation
    // could hide the overflow.
    expect_refused(gc::cross_iv({Iv{1e200, 1e200}, Iv{1e200, 1e200}, Iv{0.0, 0.0}},
                                {Iv{1e200, 1e200}, Iv{1e200, 1e200}, Iv{0.0, 0.0}}));
}

TEST(F32Bounds, UlpIsTheLargerGapAroundANormalF32) {
    struct Case {
        float a;
        double ulp;
    };
    // The gap below 1.0 is only 2^-24, so the larger one is taken. For 3.0e38, which lies between
    // 2^127 and 2^128, the gap is 2^(127 - 23) = 2^104.
    const Case cases[] = {
        {1.0f, 0x1p-23},           // a power of two: the larger gap, above
        {-1.0f, 0x1p-23},
        {1.5f, 0x1p-23},
        {0.0f, 0x1p-149},
        {-0.0f, 0x1p-149},
        {0x1p-126f, 0x1p-149},     // the smallest normal
        {3.0e38f, 0x1p104},
    };
    for (const Case& c : cases) {
        auto u = gc::f32_ulp(c.a);
        ASSERT_TRUE(u.ok()) << c.a;
        EXPECT_EQ(*u, c.ulp) << c.a;
    }
    // Subnormals are refused while zero is accepted. The largest finite values are refused too:
    // their outward neighbour is infinity, so the larger gap is not finite.
    for (float bad : {std::numeric_limits<float>::denorm_min(), 0x1p-127f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(),
                      -std::numeric_limits<float>::max()})
        expect_refused(gc::f32_ulp(bad));
}

TEST(F32Bounds, ProjectionCentresOnTheNearestF32AndBoundsTheRest) {
    auto zero = gc::project_f32(0.0, 0.0);
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero->centre, 0.0f);
    EXPECT_EQ(zero->radius, 0.0);
    auto one = gc::project_f32(1.0, 1.0);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->centre, 1.0f);
    // The true distance is zero but is still stepped up once; only the all-zero interval above
    // keeps a radius of exactly 0.
    EXPECT_EQ(one->radius, kTiny);
    auto wide = gc::project_f32(0.1, 0.3);
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(wide->centre, 0.2f);
    const double c = wide->centre;
    // 0.2f lies about 3e-9 above 0.2, so the farther end is 0.1 and the radius must slightly
    // exceed 0.1.
    EXPECT_GE(wide->radius, std::fmax(c - 0.1, 0.3 - c));
    EXPECT_LT(wide->radius, 0.1 + 1e-8);
    expect_refused(gc::project_f32(1e300, 1e300), Uncertifiable::Density);  // beyond f32
    expect_refused(gc::project_f32(-kInf, 0.0), Uncertifiable::Density);
    expect_refused(gc::project_f32(std::nan(""), 1.0), Uncertifiable::Density);
    expect_refused(gc::project_f32(1.0, -1.0));  // reversed: no radius bounds it
}

TEST(F32Bounds, OutwardDifferenceBoundsEveryDistance) {
    // The farthest pair is 0 and 4, not the nearest pair 1 and 3; the result is stepped up once.
    auto d = gc::outward_interval_difference({0.0, 1.0}, {3.0, 4.0});
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(*d, gc::next_up(4.0));
    auto same = gc::outward_interval_difference({2.0, 2.0}, {2.0, 2.0});
    ASSERT_TRUE(same.ok());
    // Equal points give one step above zero: this helper has no exact-zero shortcut.
    EXPECT_EQ(*same, kTiny);
    expect_refused(gc::outward_interval_difference({-1.7e308, 0.0}, {0.0, 1.7e308}));
    expect_refused(gc::outward_interval_difference({0.0, kInf}, {0.0, 1.0}));
    // A finite distance of the largest double still steps up to infinity.
    const double max = std::numeric_limits<double>::max();
    expect_refused(gc::outward_interval_difference({max, max}, {0.0, 0.0}));
}

TEST(Uncertifiable, KindsKeepTheirOrderAndNames) {
    const char* names[] = {"InvalidInput", "UnresolvedRoot", "CoincidentEvent", "FirstHit",
                           "Camera",       "Density",        "Memory"};
    // The array index is cast to the kind, so reordering the enumerators or inserting one among
    // them breaks the match.
    for (std::uint8_t i = 0; i < 7; ++i) {
        const auto kind = static_cast<Uncertifiable>(i);
        EXPECT_EQ(gc::uncertifiable_name(kind), names[i]);
        std::ostringstream out;
        out << kind;
        EXPECT_EQ(out.str(), names[i]);
    }
    static_assert(sizeof(Uncertifiable) == 1);
    static_assert(static_cast<int>(Uncertifiable::Memory) == 6);
}
