// Binary and math built-in expressions: the image-index relations they
// record and keep, the ordered clamp of a contract, norm facts, integer
// wrap-around, logical operators and the alarms of unmodelled operations
// and of results that may be NaN or infinite.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "evaluator_probe.hpp"
#include "shader_check/verify/ternary_lanes.hpp"

namespace qv::shader_check::verify::ir::binary_math_expression_test {
namespace {

using namespace probe_support;

// Held in 64 bits so that the ends of both 32-bit types fit one signed type, the way integer
// ranges are stored.
constexpr std::int64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

// Each let is one expression under test and is looked up by its name, so the names must match the
// strings in the tests. The returned 0.0 plays no part.
constexpr const char* kImageIndexShader = R"(
@group(0) @binding(0) var t: texture_2d<f32>;
fn f(uv: vec2<f32>, i: vec2<u32>) -> f32 {
    let upper = textureDimensions(t) - 1u;
    let upper_x = textureDimensions(t).x - 1u;
    let scaled = uv * vec2<f32>(textureDimensions(t) - 1u);
    let clamped = clamp(i, vec2<u32>(0u), textureDimensions(t) - 1u);
    let clamped_y = clamp(i.y, 0u, textureDimensions(t).y - 1u);
    let raised = max(textureDimensions(t) - 1u, vec2<u32>(0u));
    let raised_other = max(vec2<u32>(0u), textureDimensions(t) - 1u);
    let floored = floor(vec2<f32>(textureDimensions(t) - 1u));
    return 0.0;
})";

// Binds everything the shader reads. Only the upper end of uv varies, because it decides whether
// scaled can go past the last texel.
Probe image_probe(float uv_hi) {
    Probe p(kImageIndexShader, "f");
    // Both sizes start at 1, so subtracting 1u cannot drop below zero and wrap, which would spoil
    // the ranges expected for upper.
    p.global("t", Value::of_image("t", vec({flt(0, 1), flt(0, 1), flt(0, 1), flt(0, 1)}), {{1, 256}, {1, 128}}));
    // i reaches 1000, well beyond either size, so a result inside the image can come only from the
    // clamp.
    p.argument("uv", vec({flt(0, uv_hi), flt(0, uv_hi)})).argument("i", vec({integer(0, 1000), integer(0, 1000)}));
    return p;
}

TEST(ImageIndexRelations, SizeMinusOneAndItsClampsAreRecorded) {
    Probe p = image_probe(1.0f);
    struct Row {
        const char* let;
        Relation relation;
    };
    // An axis is given as an index in ImageUpperIndexAxis but as a bit mask in InImageAxes: 0 is x
    // in the first, and 0b10 has bit 1 set for y in the second. Taking the maximum with zero or
    // the floor of a size minus one leaves it unchanged, so those rows keep the relation.
    const Row rows[] = {
        {"upper", relation::ImageUpperIndex{"t"}},
        {"upper_x", relation::ImageUpperIndexAxis{"t", 0}},
        {"scaled", relation::ImageUpperIndex{"t"}},
        {"clamped", relation::InImage{"t"}},
        {"clamped_y", relation::InImageAxes{"t", 0b10}},
        {"raised", relation::ImageUpperIndex{"t"}},
        {"raised_other", relation::ImageUpperIndex{"t"}},
        {"floored", relation::ImageUpperIndex{"t"}},
    };
    for (const Row& row : rows) {
        // Evaluates the let first, since the relation is recorded in the course of evaluation.
        p.value(row.let);
        ASSERT_TRUE(p.relation(row.let)) << row.let;
        EXPECT_EQ(*p.relation(row.let), row.relation) << row.let;
    }
    // Sizes of 1 to 256 and 1 to 128, less one, give [0, 255] and [0, 127]; clamping i to them
    // gives the same two ranges.
    EXPECT_TRUE(same_value(p.value("upper"), vec({integer(0, 255), integer(0, 127)})));
    EXPECT_TRUE(same_value(p.value("clamped"), vec({integer(0, 255), integer(0, 127)})));
    EXPECT_TRUE(p.alarms().empty());
}

TEST(ImageIndexRelations, AScaleBeyondOneDropsTheUpperIndex) {
    // With uv up to 2 the product can reach 2 * 255 = 510 for an image 256 wide, so it no longer
    // stays at or below the last index.
    Probe p = image_probe(2.0f);
    p.value("scaled");
    EXPECT_FALSE(p.relation("scaled"));
}

TEST(BinaryAlarms, ADivisionThatMayBeInfiniteAlarmsOncePerLine) {
    Probe p(R"(
fn f(x: f32, y: f32) -> f32 {
    let q = 1.0 / x;
    let r = x % y;
    return q;
})", "f");
    // Repeating the evaluation shows that an alarm already raised for a line and kind is not added
    // again.
    for (int round = 0; round < 3; ++round) {
        // The arguments are bound anew after each reset, while the alarms must carry over from one
        // round to the next.
        p.reset_frame();
        p.argument("x", flt(-1, 1)).argument("y", flt(1, 2));
        // A divisor range that reaches zero: any float at all.
        EXPECT_EQ(p.value("q"), Value::of_float(Interval::full()));
        // The divisor y lies in [1, 2] and excludes zero, but the remainder still comes out as
        // Opaque, and that alone raises the alarm.
        EXPECT_EQ(p.value("r").kind(), Value::Kind::Opaque);
    }
    // One entry for each line, in the order of evaluation. The detail carries the rendered result,
    // so a change to render() changes the expected text too.
    const std::vector<ProofAlarm> expected = {
        {p.line_of("q"), "possible_nan_or_inf",
         "arithmetic result may be NaN or infinity: " + Value::of_float(Interval::full()).render()},
        {p.line_of("r"), "possible_nan_or_inf", "arithmetic result may be NaN or infinity: Opaque"},
    };
    EXPECT_EQ(p.alarms(), expected);
}

TEST(LogicalOperators, BothOperandsDecideTogether) {
    Probe p(R"(
fn f(a: bool, b: bool) -> bool {
    let both = a && b;
    let either = a || b;
    return both;
})", "f");
    p.argument("a", Value::of_bool(true, true)).argument("b", Value::of_bool(true, false));
    // The expected pairs follow from combining the operands' flags position by position: true and
    // true, true and false give (true, false), while the or below gives (true, true).
    EXPECT_TRUE(same_value(p.value("both"), Value::of_bool(true, false)));
    EXPECT_TRUE(same_value(p.value("either"), Value::of_bool(true, true)));
}

// type and op are pasted into the shader source, so they have to be valid WGSL; a and b must match
// that type lane for lane.
struct WrapCase {
    const char* name;
    const char* type;
    const char* op;
    Value a;
    Value b;
    Value expected;
};

class IntegerWrapAround : public ::testing::TestWithParam<WrapCase> {};

// 32-bit arithmetic wraps on a GPU: a result that leaves the type's range
// may be any value of the type, so no later comparison prunes the branch
// the GPU takes.
TEST_P(IntegerWrapAround, AResultBeyondTheTypeIsItsWholeRange) {
    const WrapCase& c = GetParam();
    // The function is generated for each case, so that the declared type, and not just the range
    // of the values, decides where wrapping begins.
    Probe p(std::string("fn f(a: ") + c.type + ", b: " + c.type + ") -> " + c.type + " {\n    let r = a " + c.op +
                " b;\n    return r;\n}",
            "f");
    p.argument("a", c.a).argument("b", c.b);
    EXPECT_TRUE(same_value(p.value("r"), c.expected));
    // Wrapping is defined behaviour for these integers, so it widens the range but raises no
    // alarm.
    EXPECT_TRUE(p.alarms().empty());
}

// For u32_product, 70000 * 70000 is 4900000000 and exceeds 4294967295, so the whole type is
// expected even though many of the products would fit. In the vector case only the lane 0 - 1
// widens, while 5 - 1 stays exactly 4. The bitwise case has negative operands, whose result is
// unknown and is therefore cut to the range of i32.
INSTANTIATE_TEST_SUITE_P(
    Binary, IntegerWrapAround,
    ::testing::Values(WrapCase{"u32_below_zero", "u32", "-", integer(0, 0), integer(1, 1), integer(0, kU32Max)},
                      WrapCase{"i32_above_max", "i32", "+", integer(kI32Max, kI32Max), integer(1, 1), integer(kI32Min, kI32Max)},
                      WrapCase{"u32_product", "u32", "*", integer(0, 70000), integer(0, 70000), integer(0, kU32Max)},
                      WrapCase{"u32_inside", "u32", "-", integer(5, 9), integer(1, 2), integer(3, 8)},
                      WrapCase{"vector_lane_by_lane", "vec2<u32>", "-", vec({integer(0, 0), integer(5, 5)}),
                               vec({integer(1, 1), integer(1, 1)}), vec({integer(0, kU32Max), integer(4, 4)})},
                      WrapCase{"i32_bitwise_unknown", "i32", "&", integer(-3, -1), integer(-8, 4), integer(kI32Min, kI32Max)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- math built-ins --------------------------------------------------------------

constexpr const char* kClampShader = R"(
struct Bounds { lo: f32, hi: f32 }
@group(0) @binding(0) var<uniform> u: Bounds;
fn f(x: f32) -> f32 {
    let c = clamp(x, u.lo, u.hi);
    return c;
})";

// margin is the least difference between u.hi and u.lo that the contract promises; when empty, the
// contract has no invariant. ordered tells which form of the clamp is expected.
struct ClampCase {
    const char* name;
    std::optional<float> margin;
    bool ordered;
};

class OrderedClamp : public ::testing::TestWithParam<ClampCase> {};

// A clamp whose bounds the contract orders is the plain min-max; without
// that (or with a negative margin) overlapping bounds give the checked
// clamp's whole interval.
TEST_P(OrderedClamp, TheContractDecidesTheClampsForm) {
    Probe p(kClampShader, "f");
    using Invariant = contract::InvariantContract;
    // Has to be in place before c is evaluated, as the invariant is what selects the form of the
    // clamp.
    if (GetParam().margin) p.contract.invariants = {Invariant{Invariant::DifferenceGe{"u.hi", "u.lo", *GetParam().margin}}};
    const Value x = flt(-5, 5);
    // The ranges overlap on purpose: lo may be 2 while hi is 1, so they do not prove the order by
    // themselves and the contract has to supply it.
    const Value lo = flt(0.5f, 2.0f);
    const Value hi = flt(1.0f, 3.0f);
    // The lanes stand in the member order of Bounds, lo first.
    p.argument("x", x).global("u", vec({lo, hi}));
    const Value c = p.value("c");
    if (GetParam().ordered) {
        // The expected value comes from the lane operation itself, so this test pins which form is
        // chosen and not the numbers it yields.
        EXPECT_TRUE(same_value(c, *ops::binary3(ops::TernaryOp::ContractClamp, x, lo, hi)));
        EXPECT_TRUE(p.alarms().empty());
    } else {
        EXPECT_TRUE(same_value(c, Value::of_float(full())));
    }
}

// A margin of -1 permits u.lo to exceed u.hi by up to 1, which proves no order, so it counts the
// same as having no invariant.
INSTANTIATE_TEST_SUITE_P(Math, OrderedClamp,
                         ::testing::Values(ClampCase{"margin_zero", 0.0f, true}, ClampCase{"margin_one", 1.0f, true},
                                           ClampCase{"margin_negative", -1.0f, false},
                                           ClampCase{"no_invariant", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MathNorms, NormalizeOfANonZeroVectorIsAUnitAndLengthNamesItsOperand) {
    Probe p(R"(
var<private> v: vec3<f32>;
fn f(a: vec3<f32>, b: vec3<f32>) -> f32 {
    let n = normalize(a);
    let lv = length(v);
    let lab = length(a + b);
    return lv;
})", "f");
    // The first lane of a starts at 0.5, which keeps the vector away from zero although its other
    // lanes include zero. Letting that lane reach zero would remove the ground for the NonZeroNorm
    // relation.
    p.argument("a", vec({flt(0.5f, 2.0f), flt(-1, 1), flt(0, 3)})).argument("b", vec({flt(0, 1), flt(0, 1), flt(0, 1)}));
    p.global("v", vec({flt(0, 1), flt(0, 1), flt(0, 1)}));
    // The lanes of a unit vector lie in [-1, 1]; the small excess allows for the rounding error of
    // normalize.
    Interval unit = *Interval::make(-1.00100005f, 1.00100005f);
    const Value lane = Value::of_float(unit);
    EXPECT_TRUE(same_value(p.value("n"), vec({lane, lane, lane})));
    EXPECT_EQ(*p.relation("n"), Relation{relation::NonZeroNorm{}});
    p.value("lv");
    // v is a variable, so the length can name the place it was read from. The empty list means the
    // whole variable, with no member or element selected.
    EXPECT_EQ(*p.relation("lv"), (Relation{relation::NormOf{Place{Root{RootKind::Global, p.global_index("v")}, {}}}}));
    p.value("lab");
    // a + b has no place in memory, so the relation refers to the operand expression of length
    // instead.
    EXPECT_EQ(*p.relation("lab"), (Relation{relation::NormOfExpr{p.expression("lab").operands[0]}}));
    EXPECT_TRUE(p.alarms().empty());
}

TEST(MathAlarms, UnmodelledBuiltInsAndNonFiniteResultsAlarmOncePerLine) {
    Probe p(R"(
fn f(x: f32) -> f32 {
    let h = cosh(x) + cosh(x * 2.0);
    let r = sqrt(-1.0 + x);
    return h;
})", "f");
    // With x at most 0.5, -1.0 + x lies in [-1, -0.5]; the square root of a negative number is
    // what makes r possibly NaN.
    p.argument("x", flt(0, 0.5f));
    p.value("h");
    const Value r = p.value("r");
    EXPECT_TRUE(r.as_float()->may_nan);
    const auto& sum = p.expression("h");
    // A function without a model may return anything. Looking at the first operand shows that the
    // full interval already comes from cosh and not from the sum.
    EXPECT_TRUE(same_value(p.eval(sum.operands[0]), Value::of_float(full())));
    // One alarm of each kind per line: the second cosh and the sum add none,
    // though the second cosh counts as a second cause.
    ASSERT_EQ(p.alarms().size(), 3u);
    // The final 2 counts the causes merged into this alarm, one for each call of cosh on the line.
    EXPECT_EQ(p.alarms()[0], (ProofAlarm{p.line_of("h"), "unsupported_ir", "unsupported math function Cosh", 2}));
    EXPECT_EQ(p.alarms()[1].kind, "possible_nan_or_inf");
    // rfind with position 0 tests for a prefix, which leaves the rest of the rendered interval
    // open. The words "math result" show that cosh raised this alarm first; the sum would have
    // said "arithmetic result".
    EXPECT_EQ(p.alarms()[1].detail.rfind("math result may be NaN or infinity: Float(Interval { lo: -3.4028235e38", 0), 0u);
    EXPECT_EQ(p.alarms()[2].line, p.line_of("r"));
    EXPECT_EQ(p.alarms()[2].kind, "possible_nan_or_inf");
    EXPECT_EQ(p.alarms()[2].detail.rfind("math result may be NaN or infinity: ", 0), 0u);
}

// from and to are WGSL type names that get pasted into the shader, and operand must be a value of
// type from.
struct ConversionCase {
    const char* name;
    const char* from;
    const char* to;
    Value operand;
    Value expected;
};

class Conversions : public ::testing::TestWithParam<ConversionCase> {};

// Float to integer saturates at the type's ends and truncates; i32 and u32
// keep the bits, so a range across the sign bit may be any value of the
// target; integers become the outward-rounded float range.
TEST_P(Conversions, ConvertLaneByLane) {
    const ConversionCase& c = GetParam();
    // The target type appears twice, as the return type and as the conversion call itself.
    Probe p(std::string("fn f(a: ") + c.from + ") -> " + c.to + " {\n    let r = " + c.to + "(a);\n    return r;\n}", "f");
    p.argument("a", c.operand);
    EXPECT_TRUE(same_value(p.value("r"), c.expected));
}

// Truncation goes toward zero, so -3.5 becomes -3 and 7.9 becomes 7. As a u32, -1 turns into
// 4294967295 while 3 stays 3, so [-1, 3] touches both ends of the type and widens to all of it.
// 16777217 is 2 to the power 24 plus 1, which a single cannot hold, so the last case shows whether
// the upper bound is rounded up.
INSTANTIATE_TEST_SUITE_P(
    Binary, Conversions,
    ::testing::Values(
        ConversionCase{"float_to_i32", "f32", "i32", flt(-3.5f, 7.9f), integer(-3, 7)},
        ConversionCase{"float_to_i32_saturates", "f32", "i32", flt(-1e12f, 1e12f), integer(kI32Min, 2147483647)},
        ConversionCase{"float_to_u32", "f32", "u32", flt(-2.0f, 2.5f), integer(0, 2)},
        ConversionCase{"nan_to_u32", "f32", "u32", Value::of_float(full()), integer(0, kU32Max)},
        ConversionCase{"negative_i32_to_u32", "i32", "u32", integer(-1, 3), integer(0, kU32Max)},
        ConversionCase{"nonnegative_i32_to_u32", "i32", "u32", integer(0, 3), integer(0, 3)},
        ConversionCase{"large_u32_to_i32", "u32", "i32", integer(0, kU32Max), integer(kI32Min, kI32Max)},
        ConversionCase{"u32_to_f32", "u32", "f32", integer(3, 16777217), Value::of_float(Interval::rounded_bounds(3, 16777217))}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::shader_check::verify::ir::binary_math_expression_test
