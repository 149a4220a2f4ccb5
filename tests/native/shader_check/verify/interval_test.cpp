// The interval domain's rules by their bit patterns and edge cases.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "shader_check/verify/domain.hpp"

namespace qv::shader_check::verify::domain {
namespace {

// An interval with its fields as given, no rule applied.
Interval raw(float lo, float hi, bool nan = false, bool pos_inf = false, bool neg_inf = false, bool neg_zero = false) {
    // The order follows the member order of Interval, because this is plain aggregate
    // initialisation. Since no rule runs, a test can state a bound of zero without may_neg_zero,
    // which make would set by itself.
    return Interval{lo, hi, nan, pos_inf, neg_inf, neg_zero};
}

constexpr float kMax = std::numeric_limits<float>::max();

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }

// Goes through Interval::make, so a range that touches zero also gains may_neg_zero, unlike raw.
// When make refuses the bounds, the failure is recorded and the full interval is returned, so the
// surrounding expression can still be evaluated.
Interval range(float lo, float hi) {
    auto r = Interval::make(lo, hi);
    EXPECT_TRUE(r.ok());
    return r ? *r : Interval::full();
}

// Overwrites all three flags, so passing false clears a flag that was set. The bounds and
// may_neg_zero stay as they came, which leaves the flag as the sole reason for a rule to react.
Interval with(Interval a, bool nan, bool pos_inf, bool neg_inf) {
    a.may_nan = nan;
    a.may_pos_inf = pos_inf;
    a.may_neg_inf = neg_inf;
    return a;
}

bool is_full(const Interval& a) { return a.identical(Interval::full()); }

// Bounds are held as bit patterns because float comparison treats 0.0 and -0.0 as equal, while
// these cases must tell them apart and also count single steps in the last place.
struct BitCase {
    const char* name;
    Interval result;
    std::uint32_t lo_bits;
    std::uint32_t hi_bits;
    bool may_neg_zero;
};

class IntervalBits : public ::testing::TestWithParam<BitCase> {};

// The three non-finite flags must be clear in every case, so a rule that gives up and returns the
// full interval fails here. Rules expected to give up belong in IntervalFull.
TEST_P(IntervalBits, BoundsAreTheseBitPatterns) {
    const BitCase& c = GetParam();
    EXPECT_EQ(bits_of(c.result.lo), c.lo_bits) << c.name << ": " << render(c.result);
    EXPECT_EQ(bits_of(c.result.hi), c.hi_bits) << c.name << ": " << render(c.result);
    EXPECT_FALSE(c.result.may_nan || c.result.may_pos_inf || c.result.may_neg_inf) << c.name;
    EXPECT_EQ(c.result.may_neg_zero, c.may_neg_zero) << c.name;
}

// The patterns show how far a rule widens. 0.5 is 0x3F000000, so the division's 0x3EFFFFFD and
// 0x3F000003 lie three steps either side of it; sqrt of four goes nine steps below 2.0 and five
// above. Addition rounds outward to neighbouring floats: the exact sum of 0.1f and 0.2f lies
// between 0.29999998f and 0.3f, so these are the bounds, while 1 + 2 is exact and stays a point.
// For dot, [1, 2]·3 is [3, 6] and [-1, 1]·2 is [-2, 2], which add up to [1, 8].
INSTANTIATE_TEST_SUITE_P(
    Rules, IntervalBits,
    ::testing::Values(
        BitCase{"div one by two", Interval::point(1.0f).div(range(2, 2)), 0x3EFFFFFD, 0x3F000003, false},
        BitCase{"div minus one by minus two", range(-1, -1).div(range(-2, -2)), 0x3EFFFFFD, 0x3F000003, false},
        BitCase{"expand_ulps of one", expand_ulps(range(1, 1)), 0x3F7FFFFD, 0x3F800003, false},
        BitCase{"expand_ulps of zero to one", expand_ulps(range(0, 1)), 0x00000000, 0x3F800003, true},
        BitCase{"nonnegative_sqrt of four", range(4, 4).nonnegative_sqrt(), 0x3FFFFFFD, 0x40000003, false},
        BitCase{"sqrt of four", range(4, 4).sqrt(), 0x3FFFFFF7, 0x40000005, false},
        BitCase{"sqrt of zero to four", range(0, 4).sqrt(), 0x00000000, 0x40000003, true},
        BitCase{"add one and two", range(1, 1).add(range(2, 2)), bits_of(3.0f), bits_of(3.0f), false},
        BitCase{"add 0.1f and 0.2f", Interval::point(0.1f).add(Interval::point(0.2f)), bits_of(0.29999998f),
                bits_of(0.3f), false},
        BitCase{"sub", range(1, 2).sub(range(0.5f, 1)), bits_of(0.0f), bits_of(1.5f), true},
        BitCase{"mul", range(-1, 2).mul(range(3, 4)), bits_of(-4.0f), bits_of(8.0f), true},
        BitCase{"rounded_bounds of tiny values", Interval::rounded_bounds(-1e-46, 1e-46), 0x80000001, 0x00000001,
                true},
        BitCase{"add smallest subnormal and zero", Interval::point(1e-45f).add(Interval::zero()), 0x00000000,
                0x00000001, true},
        BitCase{"square across zero", range(-2, 3).square(), bits_of(0.0f), bits_of(9.0f), true},
        BitCase{"square of negatives", range(-3, -2).square(), bits_of(4.0f), bits_of(9.0f), false},
        BitCase{"max with zero", range(-1, 2).max(Interval::zero()), bits_of(0.0f), bits_of(2.0f), true},
        BitCase{"min of apart ranges", range(-2, -1).min(range(1, 2)), bits_of(-2.0f), bits_of(-1.0f), false},
        BitCase{"max of empty and a range", Interval::empty().max(range(1, 2)), bits_of(1.0f), bits_of(2.0f),
                false},
        BitCase{"abs across zero", range(-3, 2).abs(), bits_of(0.0f), bits_of(3.0f), true},
        BitCase{"abs of negatives", range(-3, -2).abs(), bits_of(2.0f), bits_of(3.0f), false},
        BitCase{"sign across zero", range(-3, 2).sign(), bits_of(-1.0f), bits_of(1.0f), true},
        BitCase{"mix", range(0, 0).mix(range(1, 1), range(0.25f, 0.5f)), bits_of(0.25f), bits_of(0.5f), false},
        BitCase{"negate", range(-1, 2).negate(), bits_of(-2.0f), bits_of(1.0f), true},
        BitCase{"fraction, numerator from zero", range(0, 5).fraction_with_nonnegative_residual(range(1, 2), range(1, 7)),
                0x00000000, 0x3F800003, true},
        BitCase{"inverse_sqrt of four", range(4, 4).inverse_sqrt(), 0x3EFFFFFD, 0x3F000003, false},
        BitCase{"from_candidates skips NaN",
                [] {
                    // The candidates are unsorted and the NaN sits between numbers, so the result
                    // must come from a true minimum and maximum that pass over it.
                    const double c[] = {1.0, std::nan(""), 2.0, 1.5};
                    return from_candidates(c, false);
                }(),
                bits_of(1.0f), bits_of(2.0f), false},
        BitCase{"dot", *dot(std::vector{range(1, 2), range(-1, 1)}, std::vector{range(3, 3), range(2, 2)}),
                bits_of(1.0f), bits_of(8.0f), false},
        BitCase{"sum of squares", sum_of_squares(std::vector{range(3, 3), range(-4, 4)}), bits_of(9.0f),
                bits_of(25.0f), false}),
    [](const auto& info) {
        // Test names in GoogleTest may hold only letters, digits and underscores and must be
        // unique within the suite, so "div one by two" becomes div_one_by_two. Two cases whose
        // names differ in punctuation alone would collide.
        std::string name = info.param.name;
        // The cast matters because std::isalnum is undefined for a negative char value.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// When a rule cannot bound its result, it must answer with exactly the full interval. Comparing
// with identical also catches a result that has the flags but keeps a narrower range.
TEST(IntervalFull, RulesThatCannotBoundGiveTheFullInterval) {
    // The bounds of both lanes are the harmless 0 to 1, so a rule that looks at bounds alone and
    // forgets the flags is caught.
    const Interval nan_lane = with(range(0, 1), true, false, false);
    const Interval inf_lane = with(range(0, 1), false, true, false);
    // Several rows sit just past a limit: 2^-127 is half the smallest normal float, 1e38 exceeds
    // 2^126 (about 8.5e37), the square of -2e19 is 4e38 and 3.5e38 is above the largest float,
    // about 3.4e38. The empty rows show that these rules widen an empty operand to full, whereas
    // max in the table above returns the other operand.
    struct Case {
        const char* name;
        Interval result;
    } cases[] = {
        {"add with NaN", range(1, 2).add(nan_lane)},
        {"add with +inf", inf_lane.add(range(1, 2))},
        {"sub with NaN", nan_lane.sub(range(1, 2))},
        {"mul with +inf", range(1, 2).mul(inf_lane)},
        {"mul with NaN", nan_lane.mul(range(1, 2))},
        {"div by a range from zero", Interval::point(1.0f).div(range(0, 1))},
        {"div by a range from a subnormal", Interval::point(1.0f).div(range(std::ldexp(1.0f, -127), 1))},
        {"div by a divisor past 2^126", Interval::point(1.0f).div(range(1, 1e38f))},
        {"div by a divisor that may be -0", Interval::point(1.0f).div([] {
             // The bounds stay at 2.0, so the flag set by hand is what must make the division give
             // up, even though the range is far from zero.
             Interval d = Interval::point(2.0f);
             d.may_neg_zero = true;
             return d;
         }())},
        {"div overflowing", Interval::point(1e38f).div(range(1e-30f, 1e-30f))},
        {"sqrt of a negative range", range(-1, 4).sqrt()},
        {"inverse_sqrt of a range from zero", range(0, 4).inverse_sqrt()},
        {"add overflowing", Interval::point(kMax).add(Interval::point(kMax))},
        {"square overflowing", range(-2e19f, 1).square()},
        {"expand_ulps of the largest finite", expand_ulps(Interval::point(kMax))},
        {"square of empty", Interval::empty().square()},
        {"add of empty", Interval::empty().add(range(1, 2))},
        {"negate of empty", Interval::empty().negate()},
        {"mix with an empty weight", range(0, 1).mix(range(1, 2), Interval::empty())},
        {"max with NaN", range(0, 1).max(nan_lane)},
        {"abs with -inf", with(range(0, 1), false, false, true).abs()},
        {"fraction with a negative residual",
         range(0, 5).fraction_with_nonnegative_residual(range(-1, 2), range(1, 7))},
        {"fraction with a denominator from zero",
         range(0, 5).fraction_with_nonnegative_residual(range(1, 2), range(0, 7))},
        {"rounded_bounds past the range", Interval::rounded_bounds(0.0, 3.5e38)},
        {"rounded_bounds unordered", Interval::rounded_bounds(2.0, 1.0)},
        {"from_candidates of NaN only",
         [] {
             // Skipping NaN leaves no candidate here, and with nothing to take a minimum of, the
             // result must be full and not an empty or inverted range.
             const double c[] = {std::nan(""), std::nan(""), std::nan(""), std::nan("")};
             return from_candidates(c, false);
         }()},
    };
    for (const Case& c : cases) EXPECT_TRUE(is_full(c.result)) << c.name << ": " << render(c.result);
}

TEST(IntervalNamed, PointsJoinAndFlush) {
    // A point that is not finite has no finite range: the bounds are inverted, +inf below and -inf
    // above, and a flag alone records the value. Inverted bounds are neutral for a minimum of
    // lower and a maximum of upper bounds.
    EXPECT_TRUE(Interval::point(std::nanf("")).identical(raw(INFINITY, -INFINITY, true, false, false, false)));
    EXPECT_TRUE(Interval::point(INFINITY).identical(raw(INFINITY, -INFINITY, false, true, false, false)));
    EXPECT_TRUE(Interval::point(-0.0f).identical(raw(-0.0f, -0.0f, false, false, false, true)));
    // The full interval still has finite bounds, the largest floats of both signs. Infinities and
    // NaN are expressed through the flags, not through the bounds.
    EXPECT_TRUE(Interval::full().identical(raw(from_bits(0xFF7FFFFF), from_bits(0x7F7FFFFF), true, true, true, true)));
    // join keeps NaN and the range of the other operand.
    EXPECT_TRUE(Interval::point(std::nanf("")).join(range(1, 2)).identical(raw(1, 2, true, false, false, false)));
    EXPECT_TRUE(Interval::empty().join(Interval::empty()).identical(Interval::empty()));
    // min and max of two empty ranges stay empty, carrying -0 of either.
    Interval empty_with_zero = Interval::empty();
    // The flag is set on one operand, so the expected result proves that it survives min although
    // neither range holds a value.
    empty_with_zero.may_neg_zero = true;
    EXPECT_TRUE(empty_with_zero.min(Interval::empty()).identical(empty_with_zero));
    // The flush: a positive subnormal lower bound and a negative subnormal
    // upper bound go to zero; the other two stay.
    const float sub = from_bits(0x00000010);
    // A value in [sub, 1] may be flushed to zero, and to a zero of either sign, so the lower bound
    // drops to 0 and may_neg_zero is set.
    EXPECT_TRUE(raw(sub, 1, false, false, false, false).flush_subnormals().identical(
        raw(0, 1, false, false, false, true)));
    EXPECT_TRUE(raw(-1, -sub, false, false, false, false).flush_subnormals().identical(
        raw(-1, -0.0f, false, false, false, true)));
    // This range already spans zero, so the bounds need no move and the flag alone changes.
    EXPECT_TRUE(raw(-sub, sub, false, false, false, false).flush_subnormals().identical(
        raw(-sub, sub, false, false, false, true)));
    EXPECT_TRUE(Interval::empty().flush_subnormals().identical(Interval::empty()));
    // Both operands among the subnormals: either may come out of max.
    const Interval a{-sub, sub, false, false, false, true};
    const Interval b{0, from_bits(0x00000020), false, false, false, true};
    // A plain maximum would have 0 as its lower bound. If both operands are flushed they compare
    // equal, and a may be returned with its own value, so the expected range reaches down to -sub.
    EXPECT_TRUE(a.max(b).identical(raw(-sub, from_bits(0x00000020), false, false, false, true)));
}

// These checks use inequalities and not bit patterns, because the point is that the interval
// covers both the flushed and the unflushed sum, however much wider it is.
TEST(IntervalMix, HoldsTheResultsOfFlushedOperands) {
    // x is subnormal: flushed to zero, the weighted sum is -7.5e-39 alone.
    const Interval r = Interval::point(1e-39f).mix(Interval::point(-1e-38f), Interval::point(0.75f));
    EXPECT_LE(r.lo, -7.5e-39f) << render(r);
    // Without flushing, the sum is 1e-39·0.25 - 1e-38·0.75 = -7.25e-39, so the upper bound has to
    // reach at least that far.
    EXPECT_GE(r.hi, -7.25e-39f) << render(r);
    // y is subnormal: flushed, the sum is x·0.25 alone.
    const Interval s = Interval::point(3e-38f).mix(Interval::point(-5e-39f), Interval::point(0.25f));
    // Unflushed, the sum is 2.25e-38 - 1.25e-39 = 2.125e-38. Dropping the negative term raises it,
    // so the upper bound is the one at risk.
    EXPECT_GE(s.hi, 2.25e-38f) << render(s);
}

TEST(IntervalMake, UnorderedOrNonFiniteBoundsAreAnInternalError) {
    const char* const text = "assertion failed: lo.is_finite() && hi.is_finite() && lo <= hi";
    // The pairs cover wrong order, NaN and an infinity at each end. The first element names
    // std::pair so that the list's element type can be deduced; the others convert to it.
    for (auto [lo, hi] : {std::pair{2.0f, 1.0f}, {std::nanf(""), 1.0f}, {0.0f, INFINITY}, {-INFINITY, 0.0f}}) {
        auto r = Interval::make(lo, hi);
        ASSERT_FALSE(r.ok()) << lo << " " << hi;
        EXPECT_EQ(r.error().message, text);
    }
    // Both bounds are given as +0 and 1, yet may_neg_zero is set, since a range that includes zero
    // admits both zeros. The point 1 does not.
    EXPECT_TRUE(Interval::make(0, 1)->identical(raw(0, 1, false, false, false, true)));
    EXPECT_TRUE(Interval::make(1, 1)->identical(raw(1, 1, false, false, false, false)));
}

TEST(IntervalDot, UnequalListsAreAnInternalError) {
    auto r = dot(std::vector{range(1, 1)}, std::vector{range(1, 1), range(2, 2)});
    // Stops the test on success, because error() is read next. The lengths in the message follow
    // the argument order.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "dot product of interval lists of lengths 1 and 2");
    // A lane that may be infinite makes its product, and the sum, full.
    EXPECT_TRUE(is_full(*dot(std::vector{with(range(1, 1), false, true, false)}, std::vector{range(1, 1)})));
}

TEST(IntervalSqrtOfNonnegativePart, OnlyFiniteNonEmptyLanes) {
    // The negative half is cut off before the root, so [-4, 4] must equal the root of [0, 4].
    const auto r = sqrt_of_nonnegative_part(range(-4, 4));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->identical(range(0, 4).sqrt()));
    // A wholly negative range is clamped to zero and still yields a value, unlike the empty and
    // NaN lanes below, which yield none.
    EXPECT_TRUE(sqrt_of_nonnegative_part(range(-4, -1))->identical(Interval::zero().sqrt()));
    EXPECT_FALSE(sqrt_of_nonnegative_part(Interval::empty()).has_value());
    EXPECT_FALSE(sqrt_of_nonnegative_part(with(range(0, 1), true, false, false)).has_value());
}

TEST(IntervalSteps, OneStepOfTheBitPattern) {
    // Both zeros count as one place: a step down from either gives the smallest negative
    // subnormal, and a step up from -0 gives the smallest positive one.
    EXPECT_EQ(bits_of(step_down(0.0f)), 0x80000001u);
    EXPECT_EQ(bits_of(step_down(-0.0f)), 0x80000001u);
    EXPECT_EQ(bits_of(step_up(-0.0f)), 0x00000001u);
    EXPECT_EQ(bits_of(step_down(1.0f)), 0x3F7FFFFFu);
    // Upwards from a negative value means a smaller magnitude, so the pattern goes down by one,
    // from 0xBF800000 to 0xBF7FFFFF.
    EXPECT_EQ(bits_of(step_up(-1.0f)), 0xBF7FFFFFu);
    // The step past the largest float lands on infinity without an error, so a caller has to check
    // for it; expand_ulps answers that case with the full interval.
    EXPECT_EQ(step_up(kMax), INFINITY);
    // A bound that reaches zero while widening stays there.
    EXPECT_TRUE(expand_ulps(raw(-from_bits(2), 1, false, false, false, true))
                    .identical(raw(-from_bits(5), from_bits(0x3F800003), false, false, false, true)));
    // The lower bound moves three steps away from zero. The upper bound reaches -0 after one step
    // and stops, where step_up alone would cross to positive values, and touching zero sets
    // may_neg_zero.
    EXPECT_TRUE(expand_ulps(raw(from_bits(0x80000001), from_bits(0x80000001), false, false, false, false))
                    .identical(raw(from_bits(0x80000004), -0.0f, false, false, false, true)));
}

}  // namespace
}  // namespace qv::shader_check::verify::domain
