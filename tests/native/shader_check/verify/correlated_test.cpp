// Correlated shapes (x / (x + c), shares of a sum, squares, square roots
// through an inverse square root, inverse norms, clamped square roots,
// unit interpolations) and the additive texture budgets.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "evaluator_probe.hpp"
#include "shader_check/verify/evaluator_ops.hpp"
#include "shader_check/verify/ternary_lanes.hpp"

namespace qv::shader_check::verify::ir::correlated_test {
namespace {

using namespace probe_support;

// In exact arithmetic a component divided by the norm of its vector is at most 1 in magnitude;
// this bound leaves 0.001 of room above that. The literal 1.001f rounds to the same float.
constexpr float kUnitBound = 1.00100005f;  // 0x3F8020C5

Value point(float x) { return Value::of_float(Interval::point(x)); }

// False for a value that is not a float scalar, because as_float() then gives nothing to compare.
bool is_full(const Value& v) { return v.as_float() && v.as_float()->identical(Interval::full()); }

struct OffsetCase {
    const char* name;
    float lo;
    float hi;
    float c;
    // True when lo >= 0 and c > 0: the denominator then stays positive and the quotient rises with
    // x.
    bool bounded;
};

class OffsetQuotient : public ::testing::TestWithParam<OffsetCase> {};

// x / (x + c) of one loaded quantity: bounded by the increasing function's
// ends when x >= 0 and c > 0, otherwise the whole interval, which is kept
// (no fall-back to the independent quotient) and reported.
TEST_P(OffsetQuotient, BoundsTheQuotientOfAnOffsetPlace) {
    const OffsetCase& c = GetParam();
    // std::to_string writes six decimals, so the offset reaches the shader as a float literal; the
    // negative case reads x / (x + -1.000000).
    Probe p("var<private> x: f32;\nfn f(k: f32) -> f32 {\n    let q = x / (x + " + std::to_string(c.c) + ");\n    return q;\n}",
            "f");
    p.global("x", flt(c.lo, c.hi));
    const Value q = p.value("q");
    if (c.bounded) {
        // For x in [0, 10] and c = 1 the ends are 0 / 1 = 0 and 10 / 11, about 0.909. Treating
        // numerator and denominator as independent, [0, 10] / [1, 11], would give an upper bound
        // of 10. The ends are computed in double before they become float bounds.
        const Interval expected = domain::expand_ulps(
            Interval::rounded_bounds(c.lo / (static_cast<double>(c.c) + c.lo), c.hi / (static_cast<double>(c.c) + c.hi)));
        EXPECT_TRUE(same_value(q, Value::of_float(expected)));
        EXPECT_TRUE(p.alarms().empty());
    } else {
        EXPECT_TRUE(is_full(q)) << q.render();
        // The rows that come here each contain an x that makes the denominator zero: -1 with
        // offset 1, 0 with offset 0, and 1 with offset -1.
        ASSERT_EQ(p.alarms().size(), 1u);
        EXPECT_EQ(p.alarms()[0].kind, "possible_nan_or_inf");
        EXPECT_EQ(p.alarms()[0].detail.rfind("arithmetic result may be NaN or infinity: Float(Interval { lo: -3.4028235e38, ", 0), 0u);
    }
    // Operand 1 of the division is the sum x + c. Its relation to the place x is recorded in the
    // unbounded cases too, so the lost bound comes from the quotient's rule and not from an
    // unrecognised shape. The count comes first because at() throws on a missing key.
    ASSERT_TRUE(p.frame.expr_relations.count(p.expression("q").operands[1]) == 1);
    EXPECT_EQ(p.frame.expr_relations.at(p.expression("q").operands[1]),
              (Relation{relation::Offset{Place{Root{RootKind::Global, p.global_index("x")}, {}}, c.c}}));
}

INSTANTIATE_TEST_SUITE_P(Correlated, OffsetQuotient,
                         ::testing::Values(OffsetCase{"nonnegative", 0.0f, 10.0f, 1.0f, true},
                                           OffsetCase{"reaches_below_zero", -1.0f, 10.0f, 1.0f, false},
                                           OffsetCase{"zero_offset", 0.0f, 10.0f, 0.0f, false},
                                           OffsetCase{"negative_offset", 0.0f, 10.0f, -1.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShareOfASum, EitherSummandOverTheSumIsAFraction) {
    Probe p(R"(
fn f(a: f32, b: f32) -> f32 {
    let first = a / (a + b);
    let second = b / (a + b);
    return first;
})", "f");
    p.argument("a", flt(0, 5)).argument("b", flt(1, 3));
    // Independent operands would give up to 5 / 1 for the first share and 3 / 1 for the second.
    // The rule does not use the summands' ranges to tighten the fraction: b / (a + b) cannot fall
    // below 1 / 6 here, yet the lower bound is 0. The upper literal is three float steps above 1.
    const Value fraction = Value::of_float(*Interval::make(0.0f, 1.0000004f));
    EXPECT_TRUE(same_value(p.value("first"), fraction));
    EXPECT_TRUE(same_value(p.value("second"), fraction));
    EXPECT_TRUE(p.alarms().empty());
}

TEST(Square, AProductOfOneExpressionWithItselfIsItsSquare) {
    Probe p(R"(
fn f(x: f32) -> f32 {
    let s = x * x;
    return s;
})", "f");
    p.argument("x", flt(-2, 3));
    // Independent factors in [-2, 3] would give [-6, 9]. Since both operands are the same
    // expression, the signs agree and the lower bound is 0.
    EXPECT_TRUE(same_value(p.value("s"), flt(0, 9)));
    EXPECT_FALSE(p.relation("s"));
}

struct SqrtCase {
    const char* name;
    float lo;
    float hi;
};

class SquareRootProduct : public ::testing::TestWithParam<SqrtCase> {};

// x · r and r · x where r is known to be the inverse square root of x's
// place: a square root, never the independent product; below zero the
// lower bound is x.lo · r.hi.
TEST_P(SquareRootProduct, IsASquareRootOfThePlace) {
    const SqrtCase& c = GetParam();
    Probe p(R"(
fn f(x: f32, r: f32) -> f32 {
    let left = x * r;
    let right = r * x;
    return left;
})", "f");
    // With x up to 4 and r up to 2 the independent product would reach 8, while the square root of
    // 4 is 2. That gap lets the upper bound show which rule was used.
    p.argument("x", flt(c.lo, c.hi)).argument("r", flt(0.5f, 2.0f));
    const Place x_place{Root{RootKind::Argument, 0}, {}};
    // The relation is entered by hand, under the expression of r, before anything is evaluated.
    // Both products name the same argument r, so this one entry serves x * r and r * x.
    p.frame.expr_relations.insert_or_assign(p.expression("left").operands[1], relation::InverseSqrt{x_place});
    for (const char* product : {"left", "right"}) {
        const Value v = p.value(product);
        ASSERT_TRUE(v.as_float()) << product;
        const Interval& i = *v.as_float();
        // For x from -1 the lower bound is -1 * 2 = -2, then widened by expand_ulps. For x from 0
        // it must be exactly 0, with no widening below zero.
        const float expected_lo = c.lo < 0.0f ? domain::expand_ulps(Interval::rounded_bounds(c.lo * 2.0, 0.0)).lo : 0.0f;
        EXPECT_EQ(i.lo, expected_lo) << product;
        // The upper bound may lie slightly above the square root of 4 but not below it, or the
        // range would lose a value.
        EXPECT_GE(i.hi, 2.0f) << product;
        EXPECT_LE(i.hi, 2.0001f) << product;
        ASSERT_TRUE(p.relation(product)) << product;
        EXPECT_EQ(*p.relation(product), (Relation{relation::SqrtProduct{x_place}})) << product;
    }
    EXPECT_TRUE(p.alarms().empty());
}

INSTANTIATE_TEST_SUITE_P(Correlated, SquareRootProduct,
                         ::testing::Values(SqrtCase{"nonnegative", 0.0f, 4.0f}, SqrtCase{"reaches_below_zero", -1.0f, 4.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// The estimate's upper bound holds the square root of every x up to the
// place's upper bound, also where the three refinement steps land below it.
TEST(SquareRootProduct, TheUpperBoundHoldsTheSquareRootOfEveryUpperBound) {
    Probe p(R"(
fn f(x: f32, r: f32) -> f32 {
    let s = x * r;
    return s;
})", "f");
    const Place x_place{Root{RootKind::Argument, 0}, {}};
    int checked = 0;
    // The factor 1.37 covers sixty decades in roughly 440 steps, at mantissas that differ from
    // step to step. The counter rises after a completed step, and the check after the loop guards
    // against a changed range or factor that leaves few steps.
    for (float hi = 1e-30f; hi < 1e30f; hi *= 1.37f, ++checked) {
        // The arguments and the relation belong to the frame, so they are entered again after the
        // reset, before s is evaluated.
        p.reset_frame();
        p.argument("x", flt(0.0f, hi)).argument("r", flt(0.0f, 1e20f));
        p.frame.expr_relations.insert_or_assign(p.expression("s").operands[1], relation::InverseSqrt{x_place});
        const Value s = p.value("s");
        // The root is taken in double, so rounding it to float cannot hide a bound that lies
        // slightly too low.
        ASSERT_GE(static_cast<double>(s.as_float()->hi), std::sqrt(static_cast<double>(hi))) << hi;
    }
    EXPECT_GT(checked, 300);
}

TEST(InverseNorm, EveryLaneOfAVectorTimesItsInverseNormIsAUnitComponent) {
    Probe p(R"(
fn f(v: vec3<f32>, n: f32) -> f32 {
    let scaled = v * n;
    return 0.0;
})", "f");
    // The lanes differ on purpose in width and sign, and the independent product of the first
    // would reach 100000. With the relation, the lanes all get the same range of plus or minus
    // kUnitBound, even the one that is always 0 and the one that is always positive.
    p.argument("v", vec({flt(-100, 100), flt(3, 4), flt(0, 0)})).argument("n", flt(0, 1000));
    p.frame.expr_relations.insert_or_assign(p.expression("scaled").operands[1],
                                            relation::InverseNorm{Place{Root{RootKind::Argument, 0}, {}}});
    Interval unit = *Interval::make(-kUnitBound, kUnitBound);
    const Value lane = Value::of_float(unit);
    EXPECT_TRUE(same_value(p.value("scaled"), vec({lane, lane, lane})));
    EXPECT_TRUE(p.alarms().empty());
}

// select(0, s, p > 0) and its mirrored forms keep the square root s of p,
// floored at zero.
TEST(ClampedSquareRoot, SelectOfZeroAndASquareRootFloorsItAtZero) {
    Probe p(R"(
fn f(q: f32, r: f32) -> f32 {
    let s = q * r;
    let a = select(0.0, s, q > 0.0);
    let b = select(s, 0.0, q <= 0.0);
    let c = select(0.0, s, 0.0 < q);
    let plain = select(0.0, s, q > 1.0);
    return a;
})", "f");
    p.argument("q", flt(-1, 4)).argument("r", flt(0.5f, 2.0f));
    p.frame.expr_relations.insert_or_assign(p.expression("s").operands[1],
                                            relation::InverseSqrt{Place{Root{RootKind::Argument, 0}, {}}});
    const Value s = p.value("s");
    // Without a negative lower bound the clamp would change nothing, and the three forms could
    // pass without being recognised.
    ASSERT_LT(s.as_float()->lo, 0.0f);
    const Value floored = *Value::unary_float(Value::UnaryOp::ClampAtZero, s);
    EXPECT_EQ(floored.as_float()->lo, 0.0f);
    // WGSL's select takes the value for false first. Form b therefore swaps the two values and
    // inverts the comparison, and form c swaps the sides of the comparison; all three yield s
    // where q is above zero and 0 elsewhere.
    for (const char* form : {"a", "b", "c"}) EXPECT_TRUE(same_value(p.value(form), floored)) << form;
    // The comparison with 1 is not against zero: the ordinary join.
    EXPECT_TRUE(same_value(p.value("plain"), point(0.0f).join(s)));
}

struct LerpCase {
    const char* name;
    float t_hi;
    // True while the weight stays within [0, 1].
    bool as_mix;
};

class UnitLerp : public ::testing::TestWithParam<LerpCase> {};

// 1 + t * (ao - 1) equals mix(1, ao, t) algebraically. The second form swaps the operands of both
// the product and the sum, and must be recognised just the same.
TEST_P(UnitLerp, OnePlusAWeightedDifferenceFromOneIsAMix) {
    const LerpCase& c = GetParam();
    Probe p(R"(
fn f(t: f32, ao: f32) -> f32 {
    let first = 1.0 + t * (ao - 1.0);
    let second = (ao - 1.0) * t + 1.0;
    return first;
})", "f");
    const Value t = flt(0, c.t_hi);
    const Value ao = flt(0.25f, 0.75f);
    p.argument("t", t).argument("ao", ao);
    const Value mix = *ops::binary3(ops::TernaryOp::Mix, point(1.0f), ao, t);
    // The expected value when no mix is recognised, built operation by operation. For t up to 2,
    // ao - 1 lies in [-0.75, -0.25], the product in [-1.5, 0] and the sum in about [-0.5, 1]: the
    // result can leave the span between ao and 1, which a weight within [0, 1] does not allow.
    const Value ordinary = *Value::binary_float(
        Value::FloatOp::Add, point(1.0f),
        *Value::binary_float(Value::FloatOp::Mul, t, *Value::binary_float(Value::FloatOp::Sub, ao, point(1.0f))));
    for (const char* form : {"first", "second"})
        EXPECT_TRUE(same_value(p.value(form), c.as_mix ? mix : ordinary)) << form;
}

INSTANTIATE_TEST_SUITE_P(Correlated, UnitLerp,
                         ::testing::Values(LerpCase{"unit_weight", 1.0f, true}, LerpCase{"weight_beyond_one", 2.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- budgets -------------------------------------------------------------------

constexpr const char* kBudgetShader = R"(
@group(0) @binding(0) var s: sampler;
@group(0) @binding(1) var A: texture_2d<f32>;
@group(0) @binding(2) var B: texture_2d<f32>;
@group(0) @binding(3) var C: texture_2d<f32>;
@group(0) @binding(4) var D: texture_2d<f32>;
fn f(uv: vec2<f32>, w: f32, t: f32) -> f32 {
    let a = textureSampleLevel(A, s, uv, 0.0).x;
    let b = textureSampleLevel(B, s, uv, 0.0).x;
    let c = textureSampleLevel(C, s, uv, 0.0).x;
    let a2 = textureSampleLevel(A, s, uv * 2.0, 0.0).x;
    let ab = a + b;
    let aba = ab + a2;
    let term_weight = a * w;
    let weight_term = w * a;
    let low = min(a, 1.0);
    let mixed = mix(a, c, t);
    let abc = ab + c;
    return ab;
})";

Probe budget_probe(float texel_hi) {
    Probe p(kBudgetShader, "f");
    using Invariant = contract::InvariantContract;
    // A is named by both budgets, at different positions and with different maxima. The expected
    // relations use the first one, where A, B, C and D have slots 0 to 3 and the maximum is 65504.
    // Taking the second would put A in slot 1 with a maximum of 1. The Ge entry in front is no
    // budget and must not shift the slots.
    p.contract.invariants = {
        Invariant{Invariant::Ge{"w", 0.0f}},
        Invariant{Invariant::AdditiveTextureBudget{"out", {"A", "B", "C", "D"}, 65504.0f}},
        Invariant{Invariant::AdditiveTextureBudget{"out2", {"Z", "A", "C", "B"}, 1.0f}},
    };
    // The shader reads .x, so texel_hi sets the range of the sampled terms; the other channels
    // stay within [0, 1].
    for (const char* name : {"A", "B", "C", "D"})
        p.global(name, Value::of_image(name, vec({flt(0, texel_hi), flt(0, 1), flt(0, 1), flt(0, 1)}), {{1, 64}, {1, 64}}));
    // w and t stay within [0, 1], which is what lets them count as weights.
    p.argument("uv", vec({flt(0, 1), flt(0, 1)})).argument("w", flt(0, 1)).argument("t", flt(0, 1));
    return p;
}

// The sources are a bit mask over the budget's texture list: 0b0101 stands for slots 0 and 2, here
// A and C. The maximum is stored as its bit pattern, so it is compared exactly.
Relation budget(std::uint8_t sources) {
    return relation::BudgetTerms{std::bit_cast<std::uint32_t>(65504.0f), sources};
}

TEST(Budgets, SumsOfDistinctSourcesCarryTheirSlots) {
    Probe p = budget_probe(40000.0f);
    // Evaluating the sum evaluates its operands as well, so the relation of a can be read without
    // asking for its value.
    p.value("ab");
    ASSERT_TRUE(p.relation("a"));
    EXPECT_EQ(*p.relation("a"), budget(0b0001));  // the first declaration naming A
    EXPECT_EQ(*p.relation("ab"), budget(0b0011));
    p.value("aba");
    // ab has the mask 0011 and a2 the mask 0001. A would count twice, and the budget bounds a sum
    // that takes each texture once, so the result carries no relation.
    EXPECT_FALSE(p.relation("aba"));
    p.value("mixed");
    // A mix with a weight in [0, 1] is no larger than the sum of its two nonnegative terms, so the
    // masks are joined: 0001 and 0100 give 0101.
    EXPECT_EQ(*p.relation("mixed"), budget(0b0101));
    p.value("low");
    // min can only lower the term, so the budget still bounds it.
    EXPECT_EQ(*p.relation("low"), budget(0b0001));
    // Above the maximum, a budgeted sum is capped at it.
    const Value abc = p.value("abc");
    EXPECT_EQ(*p.relation("abc"), budget(0b0111));
    // Three texels of up to 40000 could add up to 120000. The cap brings the upper bound down to
    // the budget's maximum and leaves the lower bound at 0.
    EXPECT_EQ(abc.as_float()->hi, 65504.0f);
    EXPECT_EQ(abc.as_float()->lo, 0.0f);
}

struct WeightCase {
    const char* name;
    float texel_hi;
    bool weight_term_keeps;
};

class BudgetWeights : public ::testing::TestWithParam<WeightCase> {};

// term · w keeps the budget; w · term only when the term is not itself a
// weight (the left factor is looked at first when both are in [0, 1]).
TEST_P(BudgetWeights, AWeightKeepsTheTermsBudget) {
    Probe p = budget_probe(GetParam().texel_hi);
    // Both products are evaluated before the relations are read, since a relation is recorded
    // during evaluation.
    p.value("term_weight");
    p.value("weight_term");
    ASSERT_TRUE(p.relation("term_weight"));
    EXPECT_EQ(*p.relation("term_weight"), budget(0b0001));
    // With texels up to 40000, a cannot be a weight, so w is the weight on either side. With
    // texels up to 1 both factors qualify, and w * a loses the budget although a * w keeps it.
    if (GetParam().weight_term_keeps) {
        ASSERT_TRUE(p.relation("weight_term"));
        EXPECT_EQ(*p.relation("weight_term"), budget(0b0001));
    } else {
        EXPECT_FALSE(p.relation("weight_term"));
    }
}

INSTANTIATE_TEST_SUITE_P(Budgets, BudgetWeights,
                         ::testing::Values(WeightCase{"term_beyond_one", 40000.0f, true},
                                           WeightCase{"term_within_one", 1.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CapCase {
    const char* name;
    Interval lane;
    float lo;
    float hi;
    // When true, the row's lo and hi are not read; the zeros given there are fillers.
    bool unchanged = false;  // nothing of the lane lies inside [0, maximum]
};

class BudgetCap : public ::testing::TestWithParam<CapCase> {};

// Every lane is bounded to [0, maximum] and freed of NaN and infinity; a
// lane with nothing inside that range (or nothing finite) is kept as it is.
TEST_P(BudgetCap, BoundsEveryLaneToTheBudget) {
    const CapCase& c = GetParam();
    const Value capped = expr::cap_budget(Value::of_float(c.lane), budget(0b1));
    const Interval& r = *capped.as_float();
    if (c.unchanged) {
        // The whole value is compared, so an empty lane that carries NaN and infinity flags must
        // keep them.
        EXPECT_EQ(capped, Value::of_float(c.lane));
        return;
    }
    EXPECT_EQ(r.lo, c.lo);
    EXPECT_EQ(r.hi, c.hi);
    EXPECT_FALSE(r.has_non_finite_flag());
    // A lane cut off at 0 may hold negative zero; a lane that starts above zero, such as [1, 2],
    // must not gain that flag.
    EXPECT_EQ(r.may_neg_zero, c.lo <= 0.0f);
}

// Works on its own copy and leaves the bounds and the negative zero flag as they were.
Interval flagged(Interval x) {
    x.may_nan = x.may_pos_inf = x.may_neg_inf = true;
    return x;
}

// [-5, 1e6] overlaps the budget and becomes [0, 65504]. [70000, 80000] does not: cutting it would
// put lo above hi, an empty range, so it is kept. The full interval shows that the flags go as
// well when the lane is cut.
INSTANTIATE_TEST_SUITE_P(
    Budgets, BudgetCap,
    ::testing::Values(CapCase{"inside", *Interval::make(1, 2), 1, 2}, CapCase{"above", *Interval::make(-5, 1e6f), 0, 65504},
                      CapCase{"wide_and_flagged", flagged(*Interval::make(-3, 1e9f)), 0, 65504},
                      CapCase{"wholly_below_zero", *Interval::make(-5, -1), 0, 0, true},
                      CapCase{"wholly_above", *Interval::make(70000, 80000), 0, 0, true},
                      CapCase{"full", Interval::full(), 0, 65504}, CapCase{"empty", Interval::empty(), 0, 0, true},
                      CapCase{"empty_but_flagged", flagged(Interval::empty()), 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::shader_check::verify::ir::correlated_test
