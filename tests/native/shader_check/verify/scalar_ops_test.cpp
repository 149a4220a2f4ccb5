// Integer refinements, the NaN and infinity tests, conversions, bitcasts,
// the matrix-vector product and the small recognisers: the rows,
// then sweeps of every concrete operand of small ranges against what a GPU
// computes, so a refinement can be tight but never wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "shader_check/verify/evaluator_ops.hpp"

namespace qv::shader_check::verify::ir::scalar_ops_test {
namespace {

using domain::Interval;
using value::Value;
using shader_check::wgsl::BinaryOperator;

// Checks the evaluator's value operations on integers, floats, vectors and matrices in two ways.
// Tables pin the exact abstract result of chosen operands, compared as rendered text. Sweeps and
// seeded random trials then compute concrete results for operands inside the input ranges and
// require each to lie inside the abstract result. The tables thus catch a loss of precision, and
// the sweeps catch a range that leaves out a possible value.
Value ints(std::int64_t lo, std::int64_t hi) { return Value::of_int(lo, hi); }
// The result of make is dereferenced unchecked, so the bounds must form a valid interval, with lo
// not above hi.
Value floats(float lo, float hi) { return Value::of_float(*Interval::make(lo, hi)); }

// Gives an absent result a text of its own, so "no refinement" can be compared and printed like
// any value.
std::string text(const std::optional<Value>& v) { return v ? v->render() : "nothing"; }

// An expected value of nullopt means that the operation must decline to refine these operands.
struct IntRow {
    const char* what;
    Value left;
    Value right;
    BinaryOperator op;
    std::optional<Value> expected;
};

TEST(IntegerRefinement, KnownOperandsNarrowTheResult) {
    // Worked rows: [3, 100] % 200 gives [0, 100], since a remainder exceeds neither the dividend
    // nor 199. [1, 9] / -2 gives [-4, 0], because a negative divisor swaps the ends: 9 / -2 is -4
    // and 1 / -2 is 0. [-32, 64] >> 4 gives [-2, 4]. The right operand must be a single constant
    // for a refinement, which is why the mask [0, 255] yields nothing.
    const IntRow table[] = {
        {"x % 8, x >= 0", ints(3, 100), ints(8, 8), BinaryOperator::Modulo, ints(0, 7)},
        {"x % 8, x may be negative", ints(-5, 100), ints(8, 8), BinaryOperator::Modulo, std::nullopt},
        {"x % 200 below the divisor", ints(3, 100), ints(200, 200), BinaryOperator::Modulo, ints(0, 100)},
        {"x & 255 wide", ints(0, 1000), ints(255, 255), BinaryOperator::And, ints(0, 255)},
        {"x & 255 narrow", ints(0, 10), ints(255, 255), BinaryOperator::And, ints(0, 10)},
        {"x & 0", ints(-7, 1000), ints(0, 0), BinaryOperator::And, ints(0, 0)},
        {"0 & anything", ints(0, 0), Value::opaque(), BinaryOperator::And, ints(0, 0)},
        // Negative x: -1 & 255 is 255, so only the mask bounds the result.
        {"negative x & 255", ints(-8, -1), ints(255, 255), BinaryOperator::And, ints(0, 255)},
        {"x & a range", ints(0, 1000), ints(0, 255), BinaryOperator::And, std::nullopt},
        {"x >> 4", ints(-32, 64), ints(4, 4), BinaryOperator::ShiftRight, ints(-2, 4)},
        {"x >> 32", ints(-32, 64), ints(32, 32), BinaryOperator::ShiftRight, std::nullopt},
        {"x << 1", ints(-32, 64), ints(1, 1), BinaryOperator::ShiftLeft, std::nullopt},
        {"x / -2", ints(1, 9), ints(-2, -2), BinaryOperator::Divide, ints(-4, 0)},
        {"x / 0", ints(1, 9), ints(0, 0), BinaryOperator::Divide, std::nullopt},
        // The smallest i32 over -1 does not fit; WGSL gives the dividend.
        {"i32 min / -1", ints(-2147483648, 5), ints(-1, -1), BinaryOperator::Divide, std::nullopt},
        {"x ^ 0", ints(3, 9), ints(0, 0), BinaryOperator::ExclusiveOr, ints(3, 9)},
        {"0 | x", ints(0, 0), ints(3, 9), BinaryOperator::InclusiveOr, ints(3, 9)},
        {"x | 1", ints(3, 9), ints(1, 1), BinaryOperator::InclusiveOr, std::nullopt},
        {"a float divisor", ints(3, 9), floats(2, 2), BinaryOperator::Divide, std::nullopt},
    };
    for (const IntRow& row : table) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(text(ops::eval_int_binary(row.left, row.right, row.op)), text(row.expected));
    }
}

// What an i32 lane computes on a GPU.
std::optional<std::int64_t> gpu_i32(std::int32_t x, std::int32_t c, BinaryOperator op) {
    switch (op) {
        case BinaryOperator::Divide:
            // Both cases are undefined in C++, so they must be caught before the division; WGSL
            // gives the dividend.
            if (c == 0 || (x == std::numeric_limits<std::int32_t>::min() && c == -1)) return x;
            return x / c;
        case BinaryOperator::Modulo:
            // The remainder that goes with a quotient equal to the dividend is 0, and C++ leaves
            // these two cases undefined as well.
            if (c == 0 || (x == std::numeric_limits<std::int32_t>::min() && c == -1)) return 0;
            return x % c;
        case BinaryOperator::And: return x & c;
        case BinaryOperator::ExclusiveOr: return x ^ c;
        case BinaryOperator::InclusiveOr: return x | c;
        // WGSL takes a shift count modulo the width, so 255 shifts by 31. Without the mask the C++
        // shift would be undefined for -1 or 255.
        case BinaryOperator::ShiftRight: return x >> (c & 31);
        // The sweep dereferences this result unchecked, so an operator added to ops_swept needs a
        // case above.
        default: return std::nullopt;
    }
}

TEST(IntegerRefinement, EveryOperandOfSmallRangesLandsInTheRefinedRange) {
    // Negative divisors, zero, one, powers of two and their neighbours: the values at which the
    // rules for signs, masks and shifts change.
    const std::int32_t divisors[] = {-9, -2, -1, 0, 1, 2, 3, 7, 8, 16, 31, 255};
    const BinaryOperator ops_swept[] = {BinaryOperator::Divide, BinaryOperator::Modulo, BinaryOperator::And,
                                        BinaryOperator::ExclusiveOr, BinaryOperator::InclusiveOr,
                                        BinaryOperator::ShiftRight};
    // Counts the operand pairs that were refined, because skipped ones prove nothing.
    std::size_t refined = 0;
    for (const BinaryOperator op : ops_swept)
        for (const std::int32_t c : divisors)
            for (std::int32_t a = -64; a <= 64; ++a)
                for (std::int32_t b = a; b <= 64; ++b) {
                    const std::optional<Value> r = ops::eval_int_binary(ints(a, b), ints(c, c), op);
                    // Declining is always allowed here; the tables above say where a refinement is
                    // required.
                    if (!r) continue;
                    ++refined;
                    const value::IntRange* range = r->as_int();
                    ASSERT_NE(range, nullptr);
                    // Walks every x of [a, b], not just its ends, since operations such as & and %
                    // are not monotonic: 7 % 8 is 7 but 8 % 8 is 0.
                    for (std::int32_t x = a; x <= b; ++x) {
                        const std::int64_t got = *gpu_i32(x, c, op);
                        ASSERT_TRUE(range->lo <= got && got <= range->hi)
                            << x << " op " << c << " = " << got << " outside " << r->render() << " of [" << a << ", "
                            << b << "]";
                    }
                }
    // There are 8385 ranges within [-64, 64], times 12 constants and 6 operators, or 603720
    // combinations. If the operation began to decline nearly everything, the loop would pass
    // without checking much, and this bound would fail.
    EXPECT_GT(refined, 100000u);  // the sweep exercised the refinements
}

TEST(IntegerRefinement, ClampBoundsLaneByLane) {
    EXPECT_EQ(text(ops::ternary_int(ints(-10, 300), ints(0, 0), ints(255, 255))), text(ints(0, 255)));
    // With bounds that are ranges themselves, the lowest outcome takes the smallest low bound (-10
    // clamps to 0) and the highest takes the largest high bound (300 clamps to 255).
    EXPECT_EQ(text(ops::ternary_int(ints(-10, 300), ints(0, 20), ints(100, 255))), text(ints(0, 255)));
    const Value x = Value::of_composite({ints(-10, 300), ints(5, 6)});
    const Value low = Value::of_composite({ints(0, 0), ints(0, 0)});
    const Value high = Value::of_composite({ints(255, 255), ints(4, 4)});
    // In the second lane [5, 6] lies wholly above the high bound 4, so the lane collapses to [4,
    // 4].
    EXPECT_EQ(text(ops::ternary_int(x, low, high)), text(Value::of_composite({ints(0, 255), ints(4, 4)})));
    // A scalar bound against a vector, or a float lane, is not an integer clamp.
    EXPECT_EQ(ops::ternary_int(x, ints(0, 0), ints(255, 255)), std::nullopt);
    // One float lane is enough to make the whole vector yield nothing, although the other lane is
    // an integer.
    EXPECT_EQ(ops::ternary_int(Value::of_composite({floats(0, 1), ints(5, 6)}), low, high), std::nullopt);
}

// can_false and can_true are independent: both set means the outcome is unknown, one alone means
// it is certain.
struct TestRow {
    const char* what;
    shader_check::wgsl::RelationalFunction fun;
    Interval x;
    bool can_false;
    bool can_true;
};

Interval with(Interval x, bool nan, bool pos_inf, bool neg_inf) {
    // Replaces all three flags, also those the interval had before, and leaves the bounds and the
    // negative zero flag alone. x is a copy, so the caller's interval stays as it was.
    x.may_nan = nan, x.may_pos_inf = pos_inf, x.may_neg_inf = neg_inf;
    return x;
}

TEST(RelationalTest, EachOutcomeIsPossibleExactlyWhenSomeValueGivesIt) {
    using shader_check::wgsl::RelationalFunction;
    const Interval unit = *Interval::make(0, 1);
    // An empty interval holds no finite value, so adding a flag to it gives a value that is NaN or
    // an infinity and nothing else.
    const Interval none = Interval::empty();
    // The rows pair up: a flag beside [0, 1] leaves both outcomes open, while the same flag on the
    // empty interval makes the outcome certain. NaN is not an infinity, so "-inf or NaN" can still
    // answer false to isInf.
    const TestRow table[] = {
        {"isNan of a finite range", RelationalFunction::IsNan, unit, true, false},
        {"isNan of a range that may be NaN", RelationalFunction::IsNan, with(unit, true, false, false), true, true},
        {"isNan of NaN only", RelationalFunction::IsNan, with(none, true, false, false), false, true},
        {"isNan of +inf only", RelationalFunction::IsNan, with(none, false, true, false), true, false},
        {"isInf of a finite range", RelationalFunction::IsInf, unit, true, false},
        // A finite value is still possible beside the infinity.
        {"isInf of a range that may be +inf", RelationalFunction::IsInf, with(unit, false, true, false), true, true},
        {"isInf of +inf only", RelationalFunction::IsInf, with(none, false, true, false), false, true},
        {"isInf of -inf or NaN", RelationalFunction::IsInf, with(none, true, false, true), true, true},
        {"all of a float", RelationalFunction::All, unit, true, true},
    };
    for (const TestRow& row : table) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(text(ops::eval_relational(row.fun, Value::of_float(row.x))),
                  text(Value::of_bool(row.can_false, row.can_true)));
    }
    // A vector operand is not refined: each of these finite lanes alone could only answer false,
    // yet the result is a single bool with both outcomes open.
    EXPECT_EQ(text(ops::eval_relational(RelationalFunction::IsNan, Value::splat(Value::of_float(unit), 3))),
              text(Value::of_bool(true, true)));
}

// A value made of the flagged special cases alone, as the table needs for single NaN and infinity
// patterns.
Interval only(bool nan, bool pos_inf, bool neg_inf) { return with(Interval::empty(), nan, pos_inf, neg_inf); }

// Shared by the bitcast and the conversion tables; target is the scalar type asked for, also when
// x is a vector.
struct CastRow {
    const char* what;
    Value x;
    shader_check::wgsl::Scalar target;
    Value expected;
};

TEST(Bitcast, PatternsOfOrderedRangesStayRanges) {
    Interval unit_no_neg_zero = *Interval::make(0, 1);
    // The flag alone decides the upper bound: 1.0 has the pattern 1065353216, but -0.0 has
    // 2147483648, so both states are set explicitly for the first two rows.
    unit_no_neg_zero.may_neg_zero = false;
    Interval one_two = *Interval::make(1, 2);
    // The expected result wherever the patterns cannot be kept as an ordered range, such as those
    // that reach +inf.
    const Value unbounded = Value::of_float(Interval::full());
    Interval zero_to_one = *Interval::make(0, 1);
    zero_to_one.may_neg_zero = true;
    // Non-negative floats have patterns in the same order as their values, so [1, 2] maps to the
    // patterns of its ends, 1065353216 and 1073741824. A sign bit or a possible NaN breaks that
    // order and gives the full u32 range. The i32 target gives its full range even for [1, 2].
    const CastRow table[] = {
        {"[0, 1] to u32", Value::of_float(unit_no_neg_zero), shader_check::wgsl::kU32, ints(0, 1065353216)},
        // -0.0 is the sign bit alone: above every positive pattern.
        {"[0, 1] that may be -0.0 to u32", Value::of_float(zero_to_one), shader_check::wgsl::kU32, ints(0, 2147483648)},
        {"[1, 2] to u32", Value::of_float(one_two), shader_check::wgsl::kU32, ints(1065353216, 1073741824)},
        {"a negative range to u32", floats(-1, 1), shader_check::wgsl::kU32, ints(0, 4294967295)},
        {"a range that may be NaN to u32", Value::of_float(with(one_two, true, false, false)), shader_check::wgsl::kU32,
         ints(0, 4294967295)},
        {"a float to i32", Value::of_float(one_two), shader_check::wgsl::kI32, ints(-2147483648, 2147483647)},
        {"the quiet NaN pattern", ints(2143289344, 2143289344), shader_check::wgsl::kF32, Value::of_float(only(true, false, false))},
        {"the +inf pattern", ints(2139095040, 2139095040), shader_check::wgsl::kF32, Value::of_float(only(false, true, false))},
        {"the -inf pattern", ints(4286578688, 4286578688), shader_check::wgsl::kF32, Value::of_float(only(false, false, true))},
        {"the -0.0 pattern", ints(2147483648, 2147483648), shader_check::wgsl::kF32, Value::of_float(Interval::point(-0.0f))},
        {"the patterns of [0, 1]", ints(0, 1065353216), shader_check::wgsl::kF32, Value::of_float(zero_to_one)},
        {"patterns reaching +inf", ints(0, 2139095040), shader_check::wgsl::kF32, unbounded},
        {"a negative i32", ints(-1, 5), shader_check::wgsl::kF32, unbounded},
        {"a negative i32 to u32", ints(-1, 5), shader_check::wgsl::kU32, ints(0, 4294967295)},
        {"a large u32 to i32", ints(5, 3000000000), shader_check::wgsl::kI32, ints(-2147483648, 2147483647)},
        {"an i32 to u32 that fits", ints(5, 9), shader_check::wgsl::kU32, ints(5, 9)},
        {"a vector lane by lane", Value::of_composite({Value::of_float(one_two), floats(-1, 1)}), shader_check::wgsl::kU32,
         Value::of_composite({ints(1065353216, 1073741824), ints(0, 4294967295)})},
    };
    for (const CastRow& row : table) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ops::bitcast_value(row.x, row.target).render(), row.expected.render());
    }
}

// The first loop stops below 0x7F7FFFFF, the largest finite pattern, so p + 1 never reaches
// infinity.
TEST(Bitcast, EveryFloatOfASweptRangeHasItsPatternInTheResult) {
    // Non-negative finite floats are ordered like their patterns; the claim
    // the range rules stand on, checked over a dense sweep of patterns.
    for (std::uint32_t p = 0; p < 0x7F7FFFFFu; p += 4093)
        ASSERT_LT(std::bit_cast<float>(p), std::bit_cast<float>(p + 1)) << p;
    // A fixed seed makes the same trials come up on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> pattern(0, 0x7F7FFFFFu);
    for (int trial = 0; trial < 200; ++trial) {
        std::uint32_t a = pattern(rng), b = pattern(rng);
        if (a > b) std::swap(a, b);
        // Caps a trial at 20001 patterns, since the inner loop visits every one. The ends were put
        // in order just before, as ints needs lo not above hi.
        b = std::min(b, a + 20000);
        const Value as_float = ops::bitcast_value(ints(a, b), shader_check::wgsl::kF32);
        // A reference into as_float, which therefore has to stay a named value for as long as f is
        // used.
        const Interval& f = *as_float.as_float();
        // The way back may give a wider range than [a, b], for instance when -0.0 has become
        // possible, but it must not lose a pattern.
        const Value back = ops::bitcast_value(as_float, shader_check::wgsl::kU32);
        for (std::uint32_t p = a; p <= b; ++p) {
            const float x = std::bit_cast<float>(p);
            ASSERT_TRUE(f.lo <= x && x <= f.hi) << p << " outside " << as_float.render();
            ASSERT_TRUE(back.as_int()->lo <= p && p <= back.as_int()->hi) << p << " outside " << back.render();
        }
    }
}

TEST(Conversion, BoundsConvertOutwardAndSaturate) {
    // Float to integer truncates toward zero, so [-7.9, -0.5] gives [-7, 0], and a negative bound
    // becomes 0 for u32. In the other direction 16777217 is 2^24 + 1, which no f32 can hold, so
    // the result spans its two neighbours 16777216 and 16777218.
    const CastRow table[] = {
        {"to u32 truncates and saturates at 0", floats(-3.5f, 7.9f), shader_check::wgsl::kU32, ints(0, 7)},
        // 2^31 - 128 (the largest float in i32) or, saturated, 2^31 - 1.
        {"to i32 beyond its range", floats(3e9f, 4e9f), shader_check::wgsl::kI32, ints(2147483520, 2147483647)},
        {"to i32 of a negative range", floats(-7.9f, -0.5f), shader_check::wgsl::kI32, ints(-7, 0)},
        {"an odd integer beyond 2^24 to f32", ints(16777217, 16777217), shader_check::wgsl::kF32,
         floats(16777216.0f, 16777218.0f)},
        {"small integers to f32", ints(-3, 5), shader_check::wgsl::kF32, floats(-3, 5)},
        // A GPU gives any integer for NaN, and saturates an infinity.
        {"a range that may be NaN to i32", Value::of_float(with(*Interval::make(0, 1), true, false, false)), shader_check::wgsl::kI32,
         ints(-2147483648, 2147483647)},
        {"a range that may be +inf to u32", Value::of_float(with(*Interval::make(0, 1), false, true, false)),
         shader_check::wgsl::kU32, ints(0, 4294967295)},
        {"a negative i32 to u32", ints(-1, 3), shader_check::wgsl::kU32, ints(0, 4294967295)},
        {"a vector lane by lane", Value::of_composite({floats(-3.5f, 7.9f), floats(1, 2)}), shader_check::wgsl::kU32,
         Value::of_composite({ints(0, 7), ints(1, 2)})},
    };
    for (const CastRow& row : table) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ops::convert_value(row.x, row.target).render(), row.expected.render());
    }
}

TEST(Conversion, EveryIntegerOfASweptRangeConvertsIntoTheResult) {
    // Several starts lie just below a power of two where the spacing of floats doubles: 16777200 +
    // 40 crosses 2^24 and 33554420 + 40 crosses 2^25, with -16777230 doing the same on the
    // negative side. The last one is beyond i32 but still within u32.
    const std::int64_t starts[] = {-70000000, -16777230, -100, 0, 16777200, 33554420, 2147483000, 4294966000};
    for (const std::int64_t start : starts)
        for (std::int64_t width : {0, 1, 7, 40}) {
            // A single integer, the case of width 0, must also give a range that contains its
            // rounded float.
            const Value r = ops::convert_value(ints(start, start + width), shader_check::wgsl::kF32);
            const Interval& f = *r.as_float();
            for (std::int64_t i = start; i <= start + width; ++i) {
                const float x = static_cast<float>(i);  // round to nearest, as a GPU converts
                ASSERT_TRUE(f.lo <= x && x <= f.hi) << i << " outside " << r.render();
            }
        }
}

// The outer vector holds columns and the inner one rows, so entry (row i, column j) is
// columns[j][i], the layout of a WGSL matrix. The products below depend on this order.
Value matrix_of(const std::vector<std::vector<Interval>>& columns) {
    std::vector<Value> cs;
    for (const auto& column : columns) {
        std::vector<Value> lanes;
        for (const Interval& x : column) lanes.push_back(Value::of_float(x));
        cs.push_back(Value::of_composite(std::move(lanes)));
    }
    return Value::of_composite(std::move(cs));
}

// Gives an Interval, where floats gives the same bounds wrapped as a Value.
Interval exact(float lo, float hi) { return *Interval::make(lo, hi); }

TEST(MatrixProduct, ProductsWithAMatrixAccumulateColumnByColumn) {
    const Interval one = exact(1, 1);
    const Value m = matrix_of({{one, one, one}, {one, one, one}, {one, one, one}});
    const Value v = Value::of_composite({floats(1, 2), floats(0, 0), floats(-1, 1)});
    const std::optional<Value> r = ops::multiply_values(m, v);
    ASSERT_TRUE(r.has_value());
    // The entries are all one, so each row is the plain sum of the vector's lanes, [1, 2] + [0, 0]
    // + [-1, 1], or about [0, 3]. The sum starts from zero and goes in lane order because the
    // texts must match to the last bit, and rounding in add may depend on the order.
    Interval row = Interval::zero().add(exact(1, 2)).add(exact(0, 0)).add(exact(-1, 1));
    const Value expected_row = Value::of_float(row);
    EXPECT_EQ(r->render(), Value::of_composite({expected_row, expected_row, expected_row}).render());
    // A vector times a matrix: the dot product with each column.
    EXPECT_EQ(text(ops::multiply_values(v, m)), Value::of_composite({expected_row, expected_row, expected_row}).render());
    // A matrix times a matrix: the left matrix times each column.
    const Value three = Value::of_float(Interval::zero().add(one).add(one).add(one));
    EXPECT_EQ(text(ops::multiply_values(m, m)),
              Value::of_composite({Value::of_composite({three, three, three}), Value::of_composite({three, three, three}),
                                   Value::of_composite({three, three, three})})
                  .render());
    // A matrix times a scalar scales every entry.
    EXPECT_EQ(text(ops::multiply_values(m, floats(2, 2))),
              text(matrix_of({{exact(2, 2), exact(2, 2), exact(2, 2)},
                              {exact(2, 2), exact(2, 2), exact(2, 2)},
                              {exact(2, 2), exact(2, 2), exact(2, 2)}})));
    // A lane that is not a float: nothing.
    EXPECT_EQ(ops::multiply_values(m, Value::of_composite({floats(1, 2), ints(0, 0), floats(-1, 1)})), std::nullopt);
}

TEST(MatrixProduct, ConcreteProductsOfSampledEntriesLieInTheResult) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> any(-100.0f, 100.0f);
    std::uniform_real_distribution<double> at(0.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        // Runs through all nine shapes from 2 to 4 rows and columns, then repeats: trial 5 has 4
        // rows and 3 columns.
        const std::size_t rows = 2 + trial % 3, cols = 2 + (trial / 3) % 3;
        std::vector<std::vector<Interval>> columns(cols, std::vector<Interval>(rows));
        // One lane per column, since a matrix times a vector needs as many lanes as the matrix has
        // columns.
        std::vector<Interval> lanes(cols);
        const auto draw = [&] {
            float a = any(rng), b = any(rng);
            // Every fifth trial uses single points, where the result is narrow and a rounding
            // error has the least room to hide.
            if (trial % 5 == 0) b = a;
            return exact(std::min(a, b), std::max(a, b));
        };
        for (auto& column : columns)
            for (Interval& x : column) x = draw();
        for (Interval& x : lanes) x = draw();
        std::vector<Value> v;
        for (const Interval& x : lanes) v.push_back(Value::of_float(x));
        const std::optional<Value> r = ops::multiply_values(matrix_of(columns), Value::of_composite(v));
        ASSERT_TRUE(r.has_value());
        const auto pick = [&](const Interval& x) {
            // The interpolation rounds and could land just past x.hi, which would be an operand
            // outside the range, so it is clamped.
            return std::clamp(x.lo + static_cast<float>(at(rng)) * (x.hi - x.lo), x.lo, x.hi);
        };
        for (int sample = 0; sample < 20; ++sample) {
            std::vector<float> vec(cols);
            // Sample 0 takes the low end of each lane against the high end of each matrix entry, a
            // corner that random picks would hardly hit. The vector is drawn once per sample and
            // shared by its rows.
            for (std::size_t j = 0; j < cols; ++j) vec[j] = sample == 0 ? lanes[j].lo : pick(lanes[j]);
            for (std::size_t i = 0; i < rows; ++i) {
                // A float32 sum of float32 products, the order the GPU may use.
                float sum = 0.0f;
                double exact_sum = 0.0;
                for (std::size_t j = 0; j < cols; ++j) {
                    const float e = sample == 0 ? columns[j][i].hi : pick(columns[j][i]);
                    sum += e * vec[j];
                    // A product of two floats needs at most 48 significant bits and so is exact in
                    // a double. This sum therefore stands close to the real value, while the one
                    // above rounds at every step.
                    exact_sum += static_cast<double>(e) * vec[j];
                }
                // Lane i of the product is row i of the matrix.
                const Interval& row = *r->as_composite()->lanes[i].as_float();
                ASSERT_TRUE(row.lo <= sum && sum <= row.hi) << sum << " outside " << r->render();
                // The range must hold both the rounded and the nearly exact sum, so it may not be
                // fitted to just one way of computing.
                ASSERT_TRUE(row.lo <= exact_sum && exact_sum <= row.hi) << exact_sum << " outside " << r->render();
            }
        }
    }
}

TEST(Recognisers, OnesConstantsAndSquares) {
    // An empty composite has no lane that differs from one, but it must not count as one for that
    // reason.
    EXPECT_FALSE(expr::is_uniform_one(Value::of_composite({})));
    // Integer one and float one may be mixed among the lanes.
    EXPECT_TRUE(expr::is_uniform_one(Value::of_composite({floats(1, 1), ints(1, 1)})));
    // The range [1, 2] contains one but is not certainly one.
    EXPECT_FALSE(expr::is_uniform_one(Value::of_composite({floats(1, 1), floats(1, 2)})));
    EXPECT_EQ(expr::uniform_float_constant(Value::splat(floats(2, 2), 3)), 2.0f);
    // Each lane is a constant, but they differ, so there is no common value to return.
    EXPECT_EQ(expr::uniform_float_constant(Value::of_composite({floats(2, 2), floats(3, 3)})), std::nullopt);
    EXPECT_EQ(expr::uniform_float_constant(Value::of_composite({})), std::nullopt);
    // The bounds say 2 exactly, but a possible +inf means the value is not a constant.
    EXPECT_EQ(expr::uniform_float_constant(Value::of_float(with(exact(2, 2), false, true, false))), std::nullopt);
    // The expected lane uses the interval's own square. An ordinary interval product treats its
    // factors as independent and would admit -2 * 3 = -6, which no square can be.
    EXPECT_EQ(text(expr::square_value(Value::of_composite({floats(-2, 3), floats(1, 1)}))),
              text(Value::of_composite({Value::of_float(exact(-2, 3).square()), floats(1, 1)})));
    // A single integer lane makes the whole vector yield nothing, just as the integer scalar below
    // does.
    EXPECT_EQ(expr::square_value(Value::of_composite({floats(-2, 3), ints(1, 1)})), std::nullopt);
    EXPECT_EQ(expr::square_value(ints(1, 2)), std::nullopt);
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::scalar_ops_test
