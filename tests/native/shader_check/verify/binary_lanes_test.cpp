// Integer and float operators lifted lane by lane: corner and bitwise range
// rules, saturation, broadcasting, shape mismatches, the atan2 bound and the
// power rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "shader_check/verify/value.hpp"

namespace qv::shader_check::verify::ir::value::binary_lanes_test {
namespace {

using IntOp = Value::IntOp;
using FloatOp = Value::FloatOp;

// The ends of the 64-bit range, where the integer rules are expected to saturate instead of
// overflowing.
constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kGreatest = std::numeric_limits<std::int64_t>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();

Value num(std::int64_t lo, std::int64_t hi) { return Value::of_int(lo, hi); }
Value lanes(std::vector<Value> v) { return Value::of_composite(std::move(v)); }
// Fills the fields directly, without Interval::make, so that a case can set the NaN, infinity and
// negative zero flags or even use bounds in reverse order.
Interval raw(float lo, float hi, bool nan = false, bool pos_inf = false, bool neg_inf = false, bool neg_zero = false) {
    return Interval{lo, hi, nan, pos_inf, neg_inf, neg_zero};
}
// Interval::make returns something that may be empty and is dereferenced unchecked here, so pass
// only finite bounds with lo not above hi.
Value flt(float lo, float hi) { return Value::of_float(*Interval::make(lo, hi)); }

// Comparing text lets a missing result and a present one go through the same EXPECT_EQ, and a
// failure prints both ranges.
std::string shown(const std::optional<Value>& v) { return v ? v->render() : "no value"; }

// One row of the table; an empty expected means that the operands do not fit together and the
// operator must give no value at all.
struct IntCase {
    const char* name;
    IntOp op;
    Value lhs;
    Value rhs;
    std::optional<Value> expected;
};

class BinaryInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(BinaryInt, GivesTheRangeOrNoValue) {
    const IntCase& c = GetParam();
    const std::optional<Value> got = Value::binary_int(c.op, c.lhs, c.rhs);
    EXPECT_EQ(shown(got), shown(c.expected));
}

// Serves as the wrong kind of operand for an integer operator. Its bounds play no part, because
// the case expects no value.
const Value kFloatOne = Value::of_float(Interval::unit());

// Multiplication takes its ends from the corner products: [-3, 2] times [-5, 4] gives 15, -12, -10
// and 8, hence [-12, 15]. The upper end of or and xor fills all bits below the highest one: [0, 5]
// or 8 reaches 8 + 7 = 15, although 13 is the largest real result. A negative operand in an
// inexact xor widens to the full 64-bit range. A scalar is paired with each lane at any depth and
// keeps its side, so 10 - {1, 2} is {9, 8}. One unfit lane, or a differing lane count, voids the
// whole result.
INSTANTIATE_TEST_SUITE_P(
    Lanes, BinaryInt,
    ::testing::Values(
        IntCase{"add", IntOp::Add, num(2, 5), num(-3, 4), num(-1, 9)},
        IntCase{"add_saturates", IntOp::Add, num(kGreatest - 1, kGreatest), num(1, 2), num(kGreatest, kGreatest)},
        IntCase{"add_saturates_low", IntOp::Add, num(kLeast, kLeast + 1), num(-2, -1), num(kLeast, kLeast)},
        IntCase{"sub_unsigned_zero_minus_one", IntOp::Sub, num(0, 0), num(1, 1), num(-1, -1)},
        IntCase{"sub_saturates", IntOp::Sub, num(kLeast, kLeast), num(1, 1), num(kLeast, kLeast)},
        IntCase{"mul", IntOp::Mul, num(-3, 2), num(-5, 4), num(-12, 15)},
        IntCase{"mul_saturates", IntOp::Mul, num(-(std::int64_t{1} << 62), std::int64_t{1} << 62), num(4, 4),
                num(kLeast, kGreatest)},
        IntCase{"and_ranges", IntOp::And, num(2, 4), num(3, 3), num(0, 3)},
        IntCase{"and_exact", IntOp::And, num(6, 6), num(3, 3), num(2, 2)},
        IntCase{"or_ranges", IntOp::Or, num(0, 5), num(8, 8), num(8, 15)},
        IntCase{"xor_negative", IntOp::Xor, num(-1, 1), num(0, 1), num(kLeast, kGreatest)},
        IntCase{"xor_ranges", IntOp::Xor, num(0, 5), num(2, 3), num(0, 7)},
        IntCase{"or_widest_bit", IntOp::Or, num(0, kGreatest), num(1, 1), num(1, kGreatest)},
        IntCase{"min", IntOp::Min, num(0, 10), num(3, 4), num(0, 4)},
        IntCase{"max", IntOp::Max, num(0, 10), num(3, 4), num(3, 10)},
        IntCase{"scalar_left_broadcast", IntOp::Add, num(1, 1), lanes({num(0, 0), num(5, 7)}),
                lanes({num(1, 1), num(6, 8)})},
        IntCase{"scalar_right_broadcast", IntOp::Sub, lanes({num(5, 7), num(0, 0)}), num(1, 1),
                lanes({num(4, 6), num(-1, -1)})},
        IntCase{"scalar_stays_left", IntOp::Sub, num(10, 10), lanes({num(1, 1), num(2, 2)}),
                lanes({num(9, 9), num(8, 8)})},
        IntCase{"matrix_columns", IntOp::Mul, num(2, 2), lanes({lanes({num(1, 1), num(2, 2)}), lanes({num(3, 3)})}),
                lanes({lanes({num(2, 2), num(4, 4)}), lanes({num(6, 6)})})},
        IntCase{"three_against_four", IntOp::Add, lanes({num(0, 0), num(0, 0), num(0, 0)}),
                lanes({num(0, 0), num(0, 0), num(0, 0), num(0, 0)}), std::nullopt},
        IntCase{"nested_count_mismatch", IntOp::Add, lanes({lanes({num(0, 0)})}), lanes({lanes({num(0, 0), num(1, 1)})}),
                std::nullopt},
        IntCase{"bool_lane", IntOp::Add, lanes({num(1, 1), Value::of_bool(true, true)}), num(0, 0), std::nullopt},
        IntCase{"int_against_float", IntOp::Add, num(0, 0), kFloatOne, std::nullopt},
        IntCase{"pointer", IntOp::Max, Value::pointer(Place{}), num(0, 0), std::nullopt},
        IntCase{"empty_composites", IntOp::Add, lanes({}), lanes({}), lanes({})},
        IntCase{"scalar_against_empty", IntOp::Add, num(1, 1), lanes({}), lanes({})}),
    [](const ::testing::TestParamInfo<IntCase>& info) { return std::string(info.param.name); });

// Every concrete result of every pair of members lies in the abstract range.
std::int64_t concrete(IntOp op, std::int64_t a, std::int64_t b) {
    // Plain signed arithmetic is enough here, since the operands stay within -8 and 31 and cannot
    // overflow.
    switch (op) {
        case IntOp::Add: return a + b;
        case IntOp::Sub: return a - b;
        case IntOp::Mul: return a * b;
        case IntOp::And: return a & b;
        case IntOp::Xor: return a ^ b;
        case IntOp::Or: return a | b;
        case IntOp::Max: return std::max(a, b);
        case IntOp::Min: return std::min(a, b);
    }
    // Reached only for a value that is none of the listed operators.
    return 0;
}

// low and high limit the end points of both operands, and the test walks through every interval
// that fits between them.
struct ExhaustiveCase {
    IntOp op;
    std::int64_t low;
    std::int64_t high;
};

class BinaryIntExhaustive : public ::testing::TestWithParam<ExhaustiveCase> {};

// Checks that the abstract range is wide enough, not that it is tight; the table of single cases
// above pins exact ranges. The work grows with the fourth power of the span: 0 to 31 holds 528
// intervals and so 278784 pairs, each with its own member loops. Widen the limits with care.
TEST_P(BinaryIntExhaustive, HoldsEveryConcreteResult) {
    const auto [op, low, high] = GetParam();
    // Starting each upper end at its own lower end visits each interval once and leaves out
    // reversed ones.
    for (std::int64_t alo = low; alo <= high; ++alo)
        for (std::int64_t ahi = alo; ahi <= high; ++ahi)
            for (std::int64_t blo = low; blo <= high; ++blo)
                for (std::int64_t bhi = blo; bhi <= high; ++bhi) {
                    const std::optional<Value> r = Value::binary_int(op, num(alo, ahi), num(blo, bhi));
                    // Integer operands of equal shape must give an integer range, and the
                    // dereference below relies on it.
                    ASSERT_TRUE(r && r->as_int());
                    const IntRange range = *r->as_int();
                    for (std::int64_t a = alo; a <= ahi; ++a)
                        for (std::int64_t b = blo; b <= bhi; ++b) {
                            const std::int64_t v = concrete(op, a, b);
                            // ASSERT leaves the test at the first member outside the range, so a
                            // broken rule prints one counterexample and not thousands.
                            ASSERT_TRUE(range.lo <= v && v <= range.hi)
                                << a << " op " << b << " = " << v << " outside [" << range.lo << ", " << range.hi
                                << "] of [" << alo << ", " << ahi << "] and [" << blo << ", " << bhi << "]";
                        }
                }
}

// The bitwise operators run twice, because non-negative operands follow the bit-filling rule while
// intervals that reach below zero take another path. The second span is kept small, at 45
// intervals for -4 to 4.
INSTANTIATE_TEST_SUITE_P(
    Lanes, BinaryIntExhaustive,
    ::testing::Values(ExhaustiveCase{IntOp::Add, -8, 8}, ExhaustiveCase{IntOp::Sub, -8, 8},
                      ExhaustiveCase{IntOp::Mul, -8, 8}, ExhaustiveCase{IntOp::Min, -8, 8},
                      ExhaustiveCase{IntOp::Max, -8, 8}, ExhaustiveCase{IntOp::And, 0, 31},
                      ExhaustiveCase{IntOp::Xor, 0, 31}, ExhaustiveCase{IntOp::Or, 0, 31},
                      ExhaustiveCase{IntOp::And, -4, 4}, ExhaustiveCase{IntOp::Xor, -4, 4},
                      ExhaustiveCase{IntOp::Or, -4, 4}));

// The floating-point counterpart of IntCase; here too an empty expected stands for operands that
// cannot be combined.
struct FloatCase {
    const char* name;
    FloatOp op;
    Value lhs;
    Value rhs;
    std::optional<Value> expected;
};

class BinaryFloat : public ::testing::TestWithParam<FloatCase> {};

// Bit for bit: the bounds and flags the rule must print.
TEST_P(BinaryFloat, GivesTheIntervalOrNoValue) {
    const FloatCase& c = GetParam();
    const std::optional<Value> got = Value::binary_float(c.op, c.lhs, c.rhs);
    // The comparison is between rendered texts, so it sees what render() prints. Differences that
    // the text might not show are covered by the bit comparisons at the end.
    ASSERT_EQ(shown(got), shown(c.expected));
}

// Expected wherever the power rule cannot bound the result: a base that may be negative, a zero
// base with an exponent that may be zero, a base with no ordinary members, or a subnormal base
// raised to a negative power.
const Value kFull = Value::of_float(Interval::full());
// Any angle, 4096 units beyond pi either way.
const Interval kAnyAngle = raw(-3.1425693f, 3.1425693f, false, false, false, true);

// atan2 ignores where its operands lie and yields the full circle, adding the NaN flag if an
// operand may be NaN or infinite or if both may be zero, as with [-1, 1] and [0, 1]. Powers come
// from the corners, widened by the error: [2, 3] to [-1, 1] runs from just under 1/3 to just over
// 3. In pow_overflow the true 1e39 is beyond the largest single, so the upper bound stops there
// and the positive infinity flag is set. The base in pow_empty_base has its bounds reversed and
// holds nothing but NaN.
INSTANTIATE_TEST_SUITE_P(
    Lanes, BinaryFloat,
    ::testing::Values(
        FloatCase{"atan2_points", FloatOp::Atan2, flt(1, 1), flt(1, 1), Value::of_float(kAnyAngle)},
        FloatCase{"atan2_of_possible_nan", FloatOp::Atan2, Value::of_float(raw(1, 1, true)), flt(1, 1),
                  Value::of_float(raw(-3.1425693f, 3.1425693f, true, false, false, true))},
        FloatCase{"atan2_of_possible_inf", FloatOp::Atan2, flt(1, 1), Value::of_float(raw(1, 1, false, true)),
                  Value::of_float(raw(-3.1425693f, 3.1425693f, true, false, false, true))},
        // atan2(0, 0) has no value.
        FloatCase{"atan2_of_both_zero", FloatOp::Atan2, flt(-1, 1), flt(0, 1),
                  Value::of_float(raw(-3.1425693f, 3.1425693f, true, false, false, true))},
        FloatCase{"atan2_int", FloatOp::Atan2, num(1, 1), flt(1, 1), std::nullopt},
        FloatCase{"pow_negative_base", FloatOp::Pow, flt(-1, 2), flt(2, 2), kFull},
        FloatCase{"pow_zero_base_zero_exponent", FloatOp::Pow, flt(0, 4), flt(0, 1), kFull},
        // pow is exp2(y * log2(x)): the error of log2, scaled by y, then
        // exp2's 3 + 2|y log2 x| units.
        FloatCase{"pow_zero_base", FloatOp::Pow, flt(0, 4), flt(0.5f, 2), flt(0, 16.000048f)},
        FloatCase{"pow_zero_point", FloatOp::Pow, flt(0, 0), flt(1, 1), flt(0, 0)},
        FloatCase{"pow_square", FloatOp::Pow, flt(2, 3), flt(2, 2), flt(3.9999952f, 9.000017f)},
        FloatCase{"pow_reciprocal", FloatOp::Pow, flt(2, 3), flt(-1, 1),
                  Value::of_float(raw(0.33333302f, 3.0000029f))},
        FloatCase{"pow_overflow", FloatOp::Pow, flt(10, 10), flt(39, 39),
                  Value::of_float(raw(3.4027701e38f, 3.4028235e38f, false, true))},
        FloatCase{"pow_empty_base", FloatOp::Pow, Value::of_float(raw(kInf, -kInf, true)), flt(-1, -1), kFull},
        FloatCase{"pow_subnormal_base_negative_power", FloatOp::Pow, flt(1e-40f, 1), flt(-0.001f, -0.001f), kFull},
        FloatCase{"max_broadcast", FloatOp::Max, lanes({flt(0, 1), flt(2, 3)}), flt(0.5f, 0.5f),
                  lanes({flt(0.5f, 1), flt(2, 3)})},
        FloatCase{"add", FloatOp::Add, flt(1, 1), flt(2, 2), Value::of_float(raw(3, 3))},
        FloatCase{"sub_scalar_left", FloatOp::Sub, flt(1, 1), lanes({flt(1, 1), flt(0.5f, 0.5f)}),
                  lanes({Value::of_float(raw(0, 0, false, false, false, true)), flt(0.5f, 0.5f)})},
        FloatCase{"mul_matrix_by_scalar", FloatOp::Mul, lanes({lanes({flt(1, 1)}), lanes({flt(2, 2)})}), flt(3, 3),
                  lanes({lanes({Value::of_float(raw(3, 3))}), lanes({Value::of_float(raw(6, 6))})})},
        FloatCase{"min", FloatOp::Min, flt(0, 10), flt(3, 4), flt(0, 4)},
        FloatCase{"float_plus_int", FloatOp::Add, flt(1, 1), num(1, 1), std::nullopt},
        FloatCase{"two_minus_three_lanes", FloatOp::Sub, lanes({flt(0, 0), flt(0, 0)}),
                  lanes({flt(0, 0), flt(0, 0), flt(0, 0)}), std::nullopt}),
    [](const ::testing::TestParamInfo<FloatCase>& info) { return std::string(info.param.name); });

// The pow results of the table in bits, where the text alone would hide a
// one-unit difference.
TEST(BinaryFloatPow, BoundsAreTheSinglesTheRulePrints) {
    // The same operands as pow_reciprocal in the table.
    const std::optional<Value> third = Value::binary_float(FloatOp::Pow, flt(2, 3), flt(-1, 1));
    ASSERT_TRUE(third && third->as_float());
    // The single nearest to 1/3 has the bits 0x3EAAAAAB, so this lower bound lies 11 units below
    // it. That gap is the error allowance, and a change of one unit in the rule shows up here.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(third->as_float()->lo), 0x3EAAAAA0u);
    const std::optional<Value> tiny = Value::binary_float(FloatOp::Pow, flt(0, 0), flt(1, 1));
    ASSERT_TRUE(tiny && tiny->as_float());
    // identical also looks at the flags: the result from a zero base must admit negative zero as
    // well as zero.
    EXPECT_TRUE(tiny->as_float()->identical(raw(0, 0, false, false, false, true)));
    const std::optional<Value> square = Value::binary_float(FloatOp::Pow, flt(0, 4), flt(0.5f, 2));
    ASSERT_TRUE(square && square->as_float());
    // Only the lower end touches zero, yet the negative zero flag is expected for the whole
    // interval. The upper end is 4 squared plus the error allowance.
    EXPECT_TRUE(square->as_float()->identical(raw(0, 16.000048f, false, false, false, true)));
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::value::binary_lanes_test
