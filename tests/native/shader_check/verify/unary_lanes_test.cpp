// Float functions of one operand lane by lane: the bound of each rule, the
// rules' domains and poles, what a NaN or an infinity of the input gives,
// and the shapes that give no value.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "shader_check/verify/value.hpp"

namespace qv::shader_check::verify::ir::value::unary_lanes_test {
namespace {

using Op = Value::UnaryOp;

// Fills the fields in declaration order and derives nothing, so an expected value states each flag
// by hand: raw(0, 1) lacks may_neg_zero although its bounds include zero.
Interval raw(float lo, float hi, bool nan = false, bool pos_inf = false, bool neg_inf = false, bool neg_zero = false) {
    return Interval{lo, hi, nan, pos_inf, neg_inf, neg_zero};
}
// Expected results whose bounds take in zero mostly need the -0 flag, which the text comparison
// below would otherwise report as a difference.
Interval nz(float lo, float hi) { return raw(lo, hi, false, false, false, true); }
// Inputs go through make, which sets may_neg_zero itself when the bounds hold zero. The result is
// dereferenced without a check, so pass finite bounds with lo <= hi.
Interval range(float lo, float hi) { return *Interval::make(lo, hi); }
// Works on a copy and leaves lo and hi alone: the flag adds NaN beside the finite range. The three
// with_ helpers can therefore be nested, as in with_pos_inf(with_nan(range(-1, 5))).
Interval with_nan(Interval a) {
    a.may_nan = true;
    return a;
}
Interval with_pos_inf(Interval a) {
    a.may_pos_inf = true;
    return a;
}
Interval with_neg_inf(Interval a) {
    a.may_neg_inf = true;
    return a;
}

// One row of the table: unary_float applied to a lane holding x must give exactly expected, flags
// included. The name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
struct UnaryCase {
    const char* name;
    Op op;
    Interval x;
    Interval expected;
    // Stands last with a default so that rows of plain functions can leave it out. For BudgetCap
    // it is the cap: 2 turns -1..5 into 0..2, a NaN cap leaves 1..5 alone, and a lane wholly above
    // the cap or below zero is kept, since clipping it would leave nothing.
    float constant = 0.0f;
};

class UnaryFloat : public ::testing::TestWithParam<UnaryCase> {};

// Compared as text: the shortest round-trip form tells every bit pattern
// apart, -0.0 included.
TEST_P(UnaryFloat, BoundsTheFunctionOverTheLane) {
    const UnaryCase& c = GetParam();
    const std::optional<Value> got = Value::unary_float(c.op, Value::of_float(c.x), c.constant);
    // Stops the test before the dereferences below when the rule gives no value or a value that is
    // not a float.
    ASSERT_TRUE(got && got->as_float());
    EXPECT_EQ(domain::render(*got->as_float()), domain::render(c.expected));
}

// The expected result wherever a rule can promise nothing, such as a range past a pole, outside
// the domain or beyond the stretch with a stated accuracy.
const Interval kFull = Interval::full();

// Bounds are exact to the last digit, so a rule that rounds outward by one unit more or less fails
// its row. For tan on 0..1, sin 1 is at most 0.841471 + 0.000488 and cos 1 at least 0.540302 -
// 0.000488, which gives 0.841959 / 0.539814 = 1.55972; the low end is -0.000488 / 0.539814 =
// -0.000904. DerivativeBound is symmetric about zero: the range 1..3, of width 2, gives -4..4.
INSTANTIATE_TEST_SUITE_P(
    Rules, UnaryFloat,
    ::testing::Values(
        // sin and cos within 2^-11 each, then the quotient's units.
        UnaryCase{"tan", Op::Tan, range(0, 1), nz(-0.0009045363f, 1.5597216f)},
        UnaryCase{"tan_beyond_pi", Op::Tan, range(3, 3.5f), kFull},
        UnaryCase{"tan_across_pole", Op::Tan, range(1, 2), kFull},
        // 2^-11 on [-pi, pi]; no accuracy is required beyond it.
        UnaryCase{"cos_within_pi", Op::CosSin, range(-3, 3), nz(-1.0004883f, 1.0004883f)},
        UnaryCase{"cos_beyond_pi", Op::CosSin, range(0, 100), kFull},
        UnaryCase{"cos_of_any_float_may_be_nan", Op::CosSin, kFull, kFull},
        UnaryCase{"cos_of_infinity_is_nan", Op::CosSin, with_pos_inf(range(0, 1)), with_nan(nz(-1.0004883f, 1.0004883f))},
        UnaryCase{"fract", Op::Fract, range(5, 7), nz(0, 1)},
        // The worse of 6.81e-5 and atan2's 4096 units.
        UnaryCase{"acos", Op::Acos, range(-1, 1), nz(-6.81e-5f, 3.1425693f)},
        UnaryCase{"acos_outside", Op::Acos, range(-1.5f, 0), kFull},
        UnaryCase{"asin", Op::Asin, range(0, 1), nz(-6.81e-5f, 1.5712847f)},
        // 3 + 2|x| units: three at 0, five at 1.
        UnaryCase{"exp", Op::Exp, range(0, 1), raw(0.99999976f, 2.7182832f)},
        UnaryCase{"exp_overflow", Op::Exp, range(0, 89), raw(0.99999976f, 3.4028235e38f, false, true)},
        UnaryCase{"exp_of_minus_infinity_reaches_zero", Op::Exp, with_neg_inf(range(0, 1)), nz(0, 2.7182832f)},
        UnaryCase{"exp2_of_plus_infinity", Op::Exp2, with_pos_inf(range(0, 1)), raw(0.99999976f, 2.0000014f, false, true)},
        // 4096 units, subnormal ones below zero.
        UnaryCase{"atan_of_infinity_reaches_half_pi", Op::Atan, with_pos_inf(range(0, 1)), nz(-5.741e-42f, 1.5707964f)},
        UnaryCase{"log_reaching_zero", Op::Log, range(0, 1), kFull},
        // 2^-21 absolute at 1, three units at 8.
        UnaryCase{"log2", Op::Log2, range(1, 8), nz(-4.7683716e-7f, 3.000001f)},
        UnaryCase{"log2_of_nan", Op::Log2, with_nan(range(1, 8)), with_nan(nz(-4.7683716e-7f, 3.000001f))},
        // A subnormal argument may be flushed to zero: log gives -inf.
        UnaryCase{"log2_of_subnormal", Op::Log2, range(1e-40f, 1), with_neg_inf(nz(-132.87718f, 4.7683716e-7f))},
        UnaryCase{"floor", Op::Floor, range(-0.5f, 2.5f), nz(-1, 2)},
        UnaryCase{"ceil", Op::Ceil, range(-0.5f, 2.5f), raw(-0.0f, 3, false, false, false, true)},
        UnaryCase{"round_half_to_even", Op::Round, range(2.5f, 3.5f), raw(2, 4)},
        UnaryCase{"round_negative_halves", Op::Round, range(-2.5f, -0.5f), raw(-2, -0.0f, false, false, false, true)},
        UnaryCase{"trunc", Op::Trunc, range(5.7f, 6.2f), nz(0, 6)},
        UnaryCase{"floor_of_infinity", Op::Floor, with_pos_inf(range(0, 1)), raw(0, 1, false, true, false, true)},
        UnaryCase{"radians", Op::Radians, range(0, 180), nz(0, 3.141593f)},
        // The single above the real constant gives 180.00002.
        UnaryCase{"degrees", Op::Degrees, range(0, 3.1415927f), nz(0, 180.00002f)},
        UnaryCase{"radians_of_nan", Op::Radians, with_nan(range(0, 1)), kFull},
        UnaryCase{"saturate", Op::Saturate, range(-2, 0.5f), nz(0, 0.5f)},
        UnaryCase{"saturate_of_nan", Op::Saturate, with_nan(range(0, 1)), kFull},
        UnaryCase{"abs", Op::Abs, range(-3, 2), nz(0, 3)},
        UnaryCase{"negate", Op::Negate, range(1, 2), raw(-2, -1)},
        UnaryCase{"abs_with_minimum", Op::AbsWithMinimum, range(0, 3), raw(0.5f, 3), 0.5f},
        UnaryCase{"offset_quotient", Op::OffsetQuotient, range(0, 1), nz(0, 0.5000002f), 1.0f},
        UnaryCase{"offset_quotient_without_offset", Op::OffsetQuotient, range(0, 1), kFull, 0.0f},
        UnaryCase{"clamp_at_zero", Op::ClampAtZero, range(-1, 2), nz(0, 2)},
        UnaryCase{"derivative_bound", Op::DerivativeBound, range(1, 3), nz(-4, 4)},
        UnaryCase{"derivative_of_nan", Op::DerivativeBound, with_nan(range(1, 3)), kFull},
        UnaryCase{"budget_cap", Op::BudgetCap, with_pos_inf(with_nan(range(-1, 5))), nz(0, 2), 2.0f},
        UnaryCase{"budget_cap_nan_maximum", Op::BudgetCap, range(1, 5), raw(1, 5), std::numeric_limits<float>::quiet_NaN()},
        UnaryCase{"budget_cap_empty_keeps_the_lane", Op::BudgetCap, range(3, 4), raw(3, 4), 2.0f},
        UnaryCase{"budget_cap_below_zero_keeps_the_lane", Op::BudgetCap, range(-4, -3), raw(-4, -3), 2.0f}),
    [](const ::testing::TestParamInfo<UnaryCase>& info) { return std::string(info.param.name); });

// A device may hold either single next to the real ratio: of one, the
// result spans both.
TEST(UnaryFloatFactors, SpanTheSinglesEitherSideOfTheAngleRatios) {
    // With the point 1 as input, the result's two bounds are the two candidate factors themselves.
    const auto one_degree = Value::unary_float(Op::Radians, Value::of_float(range(1, 1)));
    ASSERT_TRUE(one_degree && one_degree->as_float());
    // Compared as bits because the two singles differ by one unit. pi / 180 lies between these
    // neighbours, very close to the lower one.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(one_degree->as_float()->lo), 0x3C8EFA35u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(one_degree->as_float()->hi), 0x3C8EFA36u);
    const auto one_radian = Value::unary_float(Op::Degrees, Value::of_float(range(1, 1)));
    ASSERT_TRUE(one_radian && one_radian->as_float());
    // Here 180 / pi lies nearer the upper neighbour, so neither rounding down nor rounding to
    // nearest alone would give both bounds.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(one_radian->as_float()->lo), 0x42652EE0u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(one_radian->as_float()->hi), 0x42652EE1u);
}

TEST(UnaryFloatShapes, LanesOfFloatsOnly) {
    // The lanes differ on purpose: one reaches the pole of log2, one stays clear of it and one is
    // a point, so a result placed in the wrong lane shows.
    const Value vec3 = Value::of_composite(
        {Value::of_float(range(0, 1)), Value::of_float(range(1, 8)), Value::of_float(range(2, 2))});
    const auto logs = Value::unary_float(Op::Log2, vec3);
    ASSERT_TRUE(logs && logs->as_composite());
    ASSERT_EQ(logs->as_composite()->lanes.size(), 3u);
    EXPECT_EQ(logs->as_composite()->lanes[0], Value::of_float(kFull));
    EXPECT_EQ(logs->as_composite()->lanes[1], Value::of_float(nz(-4.7683716e-7f, 3.000001f)));
    const Value matrix = Value::of_composite({vec3, vec3});
    // The function descends through nested composites and keeps their shape. Even the point lane
    // 2..2 gives 0..1 for fract, not an exact 0.
    const auto fracts = Value::unary_float(Op::Fract, matrix);
    ASSERT_TRUE(fracts);
    EXPECT_EQ(*fracts, Value::of_composite({Value::splat(Value::of_float(nz(0, 1)), 3),
                                            Value::splat(Value::of_float(nz(0, 1)), 3)}));
    // With no lanes there is nothing to refuse, so the result is an empty composite and not an
    // absent value.
    EXPECT_EQ(Value::unary_float(Op::Abs, Value::of_composite({})), Value::of_composite({}));
    // One integer lane makes the whole call fail; the float lane beside it is not returned as a
    // partial result.
    EXPECT_FALSE(Value::unary_float(Op::Abs, Value::of_composite({Value::of_float(range(0, 1)), Value::of_int(1, 1)})));
    EXPECT_FALSE(Value::unary_float(Op::Abs, Value::of_int(1, 1)));
    EXPECT_FALSE(Value::unary_float(Op::Abs, Value::opaque()));
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::value::unary_lanes_test
