// The math built-ins as the evaluator models them: the rule of each
// built-in on hand-computed ranges, the full interval for lanes that may be
// NaN or infinite, the built-ins it does not model, and sampled points of
// every modelled one-lane rule lying inside its result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "evaluator_probe.hpp"
#include "range_values.hpp"
#include "shader_check/verify/evaluator_ops.hpp"

namespace qv::shader_check::verify::ir::math_builtins_test {
namespace {

using domain::Interval;
using value::Value;
using shader_check::wgsl::MathFunction;

using namespace range_values;

Interval nz(float lo, float hi) { return raw(lo, hi, false, false, false, true); }

struct ExactCase {
    const char* name;
    MathFunction fun;
    std::vector<Value> arguments;
    std::optional<Value> expected;
};

std::optional<Value> call(MathFunction fun, const std::vector<Value>& arguments) {
    const auto at = [&](std::size_t i) { return i < arguments.size() ? std::optional<Value>(arguments[i]) : std::nullopt; };
    return ops::eval_math(fun, arguments.at(0), at(1), at(2));
}

class MathExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(MathExact, GivesTheHandComputedValue) {
    const ExactCase& c = GetParam();
    EXPECT_TRUE(same(call(c.fun, c.arguments), c.expected));
}

const Value kUnitLane = f(nz(0.0f, 1.0f));

INSTANTIATE_TEST_SUITE_P(
    Math, MathExact,
    ::testing::Values(
        // 2^-11 on [-pi, pi]; beyond it no accuracy is required.
        ExactCase{"sin_of_finite_range", MathFunction::Sin, {f(0, 10)}, full()},
        ExactCase{"sin_within_pi", MathFunction::Sin, {f(-3, 3)}, f(nz(-1.0004883f, 1.0004883f))},
        ExactCase{"sin_of_full", MathFunction::Sin, {full()}, full()},
        ExactCase{"cos_of_may_nan", MathFunction::Cos, {may_nan(0, 1)}, full()},
        ExactCase{"cos_vector_lane_by_lane", MathFunction::Cos, {lanes({f(0, 1), may_pos_inf(0, 1)})},
                  lanes({f(nz(-1.0004883f, 1.0004883f)), full()})},
        ExactCase{"tan_across_the_pole", MathFunction::Tan, {f(0, 1.6f)}, full()},
        ExactCase{"acos_outside_its_domain", MathFunction::Acos, {f(-1.5f, 0)}, full()},
        ExactCase{"asin_outside_its_domain", MathFunction::Asin, {f(0, 1.0000001f)}, full()},
        ExactCase{"log_of_a_range_from_zero", MathFunction::Log, {f(0, 1)}, full()},
        ExactCase{"log2_of_powers_of_two", MathFunction::Log2, {f(0.5f, 8)}, f(nz(-1.0000006f, 3.000001f))},
        ExactCase{"exp_beyond_the_largest_single", MathFunction::Exp, {f(0, 100)},
                  f(raw(0.99999976f, 3.4028235e38f, false, true))},
        ExactCase{"exp_of_may_be_infinite", MathFunction::Exp, {may_pos_inf(0, 1)}, full()},
        ExactCase{"exp2_of_integers", MathFunction::Exp2, {f(-1, 3)}, f(raw(0.49999982f, 8.00001f))},
        ExactCase{"pow_square_root", MathFunction::Pow, {f(0, 4), f(0.5f, 0.5f)}, f(nz(0, 2.0000024f))},
        ExactCase{"pow_zero_base_non_positive_exponent", MathFunction::Pow, {f(0, 4), f(0, 1)}, full()},
        ExactCase{"pow_negative_base", MathFunction::Pow, {f(-1, 4), f(2, 2)}, full()},
        ExactCase{"pow_may_be_nan", MathFunction::Pow, {may_nan(1, 4), f(2, 2)}, full()},
        ExactCase{"trunc_keeps_zero", MathFunction::Trunc, {f(2.5f, 7.9f)}, f(nz(0, 7))},
        ExactCase{"trunc_negative", MathFunction::Trunc, {f(-7.9f, -2.5f)}, f(nz(-7, 0))},
        ExactCase{"floor", MathFunction::Floor, {f(-1.5f, 2.5f)}, f(nz(-2, 2))},
        // WGSL rounds halfway cases to the even neighbour.
        ExactCase{"round_half_to_even", MathFunction::Round, {f(2.5f, 2.5f)}, f(raw(2, 2))},
        ExactCase{"round_halves", MathFunction::Round, {f(0.5f, 3.5f)}, f(nz(0, 4))},
        ExactCase{"ceil_of_may_be_nan", MathFunction::Ceil, {may_nan(-1.5f, 2.5f)}, full()},
        ExactCase{"fract_fixed_range", MathFunction::Fract, {f(-100, 100)}, kUnitLane},
        ExactCase{"fract_of_may_be_infinite", MathFunction::Fract, {may_pos_inf(0, 1)}, full()},
        ExactCase{"atan2_fixed_range", MathFunction::Atan2, {f(-1, 1), f(0.5f, 1)},
                  f(nz(-3.1425693f, 3.1425693f))},
        ExactCase{"atan2_of_may_be_nan", MathFunction::Atan2, {f(-1, 1), may_nan(-1, 1)}, full()},
        ExactCase{"clamp_unordered_bounds", MathFunction::Clamp, {f(-5, 5), f(0, 1), f(0.5f, 2)}, full()},
        ExactCase{"clamp_cuts", MathFunction::Clamp, {f(-5, 5), f(0, 0), f(1, 1)}, f(nz(0, 1))},
        ExactCase{"clamp_integers", MathFunction::Clamp,
                  {Value::of_int(-5, 9), Value::of_int(0, 0), Value::of_int(3, 3)}, Value::of_int(0, 3)},
        ExactCase{"min_integers", MathFunction::Min, {Value::of_int(1, 5), Value::of_int(3, 4)}, Value::of_int(1, 4)},
        ExactCase{"max_integers", MathFunction::Max, {Value::of_int(1, 5), Value::of_int(3, 4)}, Value::of_int(3, 5)},
        ExactCase{"saturate", MathFunction::Saturate, {f(-2, 0.5f)}, f(nz(0, 0.5f))},
        ExactCase{"step_two_vectors", MathFunction::Step,
                  {lanes({f(0, 1), f(5, 6), f(-9, -8)}), lanes({f(2, 3), f(0, 0), full()})},
                  lanes({kUnitLane, kUnitLane, full()})},
        ExactCase{"step_scalar_edge", MathFunction::Step, {f(0, 1), lanes({f(2, 3), f(4, 5)})},
                  lanes({kUnitLane, kUnitLane})},
        ExactCase{"smoothstep", MathFunction::SmoothStep, {f(0, 0), f(1, 1), f(-3, 3)}, f(nz(0, 1.0000005f))},
        ExactCase{"smoothstep_of_may_be_infinite_edge", MathFunction::SmoothStep,
                  {f(0, 0), may_pos_inf(1, 1), f(-3, 3)}, full()},
        ExactCase{"dot", MathFunction::Dot, {lanes({f(1, 1), f(2, 2)}), lanes({f(3, 3), f(4, 4)})}, f(raw(11, 11))},
        ExactCase{"dot_ranges", MathFunction::Dot, {lanes({f(-1, 1), f(2, 2)}), lanes({f(3, 3), f(0, 1)})},
                  f(nz(-3, 5))},
        ExactCase{"cross_unit_axes", MathFunction::Cross,
                  {lanes({f(1, 1), f(0, 0), f(0, 0)}), lanes({f(0, 0), f(1, 1), f(0, 0)})},
                  lanes({f(0, 0), f(0, 0), f(raw(1, 1))})},
        ExactCase{"reflect_off_a_floor", MathFunction::Reflect,
                  {lanes({f(1, 1), f(-1, -1), f(0, 0)}), lanes({f(0, 0), f(1, 1), f(0, 0)})},
                  lanes({f(raw(1, 1)), f(raw(1, 1)), f(0, 0)})},
        ExactCase{"radians_of_a_half_turn", MathFunction::Radians, {f(0, 180)},
                  f(nz(0, 3.141593f))}),
    [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

// Ranges whose ends the library gives only approximately.
TEST(MathApproximate, EndsOfMonotoneRules) {
    // tan is sin / cos, each within 2^-11: at 1.5 the quotient of
    // 0.99749 + 2^-11 and 0.070737 - 2^-11.
    const auto tan = call(MathFunction::Tan, {f(0, 1.5f)});
    ASSERT_TRUE(tan && tan->as_float());
    EXPECT_NEAR(tan->as_float()->lo, -0.0069507f, 1e-6f);
    EXPECT_GE(tan->as_float()->hi, 14.2063f);
    EXPECT_LE(tan->as_float()->hi, 14.2065f);

    // 2^-21 absolute at 1, three units at e.
    const auto log = call(MathFunction::Log, {f(1, 2.71828175f)});
    ASSERT_TRUE(log && log->as_float());
    EXPECT_EQ(log->as_float()->lo, -0x1p-21f);
    EXPECT_NEAR(log->as_float()->hi, 1.0f, 1e-6f);
    EXPECT_TRUE(log->as_float()->may_neg_zero);
    EXPECT_FALSE(log->as_float()->has_non_finite_flag());

    // 6.81e-5 at 1 (where atan2's units are subnormal), 4096 units of
    // pi/2 at 0.
    const auto acos = call(MathFunction::Acos, {f(0, 1)});
    ASSERT_TRUE(acos && acos->as_float());
    EXPECT_EQ(acos->as_float()->lo, -6.81e-5f);
    EXPECT_EQ(acos->as_float()->hi, 1.5712847f);
    EXPECT_TRUE(acos->as_float()->may_neg_zero);

    // 3 + 2|x| units: three below exp(0), five above exp(1).
    const auto exp = call(MathFunction::Exp, {f(0, 1)});
    ASSERT_TRUE(exp && exp->as_float());
    EXPECT_EQ(exp->as_float()->lo, 0.99999976f);
    EXPECT_GE(exp->as_float()->hi, 2.7182829f);
    EXPECT_LE(exp->as_float()->hi, 2.7182834f);
    EXPECT_FALSE(exp->as_float()->has_non_finite_flag());

    const auto length = call(MathFunction::Length, {lanes({f(3, 3), f(4, 4), f(0, 0)})});
    ASSERT_TRUE(length && length->as_float());
    EXPECT_LE(length->as_float()->lo, 5.0f);
    EXPECT_GE(length->as_float()->hi, 5.0f);
    EXPECT_LT(length->as_float()->hi - length->as_float()->lo, 1e-5f);
}

// Square roots and quotients widen by a few units in the last place.
TEST(MathApproximate, WholeVectorRules) {
    const auto distance = call(MathFunction::Distance, {lanes({f(0, 0), f(0, 0)}), lanes({f(3, 3), f(4, 4)})});
    ASSERT_TRUE(distance && distance->as_float());
    EXPECT_NEAR(distance->as_float()->lo, 5.0f, 1e-5f);
    EXPECT_NEAR(distance->as_float()->hi, 5.0f, 1e-5f);
    EXPECT_LE(distance->as_float()->lo, 5.0f);
    EXPECT_GE(distance->as_float()->hi, 5.0f);
    // The rule squares the difference as a dot product, which does not know
    // both sides are one lane: a difference reaching zero has no bound.
    EXPECT_TRUE(same(call(MathFunction::Distance, {f(-1, 1), f(0, 0)}), full()));

    const auto length = call(MathFunction::Length, {f(-3, 2)});
    ASSERT_TRUE(length && length->as_float());
    EXPECT_EQ(length->as_float()->lo, 0.0f);
    EXPECT_NEAR(length->as_float()->hi, 3.0f, 1e-5f);
    EXPECT_GE(length->as_float()->hi, 3.0f);

    const auto unit = call(MathFunction::Normalize, {lanes({f(2, 2), f(0, 0)})});
    ASSERT_TRUE(unit && unit->as_composite() && unit->as_composite()->lanes.size() == 2);
    const Interval& x = *unit->as_composite()->lanes[0].as_float();
    EXPECT_TRUE(x.lo <= 1.0f && 1.0f <= x.hi && x.hi - x.lo < 1e-5f) << domain::render(x);
    EXPECT_TRUE(same(unit->as_composite()->lanes[1], f(0, 0)));
}

TEST(MathDerivative, TwiceTheWidthEitherWay) {
    const Value d = ops::derivative_value(f(2, 5));
    ASSERT_TRUE(d.as_float());
    EXPECT_EQ(d.as_float()->lo, -6.0f);
    EXPECT_EQ(d.as_float()->hi, 6.0f);
    EXPECT_TRUE(same(ops::derivative_value(may_nan(2, 5)), full()));
    EXPECT_TRUE(same(ops::derivative_value(lanes({f(0, 1), may_pos_inf(0, 1)})), lanes({f(nz(-2, 2)), full()})));
    EXPECT_EQ(ops::derivative_value(Value::of_int(0, 1)).kind(), Value::Kind::Opaque);
}

TEST(MathLanes, FloatLanesAndShapes) {
    const auto one = ops::float_lanes(f(1, 2));
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_TRUE(one->front().identical(*Interval::make(1, 2)));
    const auto none = ops::float_lanes(lanes({}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(ops::float_lanes(lanes({f(1, 2), Value::of_int(0, 1)})));
    EXPECT_FALSE(ops::float_lanes(lanes({lanes({f(1, 2)})})));
    EXPECT_FALSE(ops::float_lanes(Value::of_int(0, 1)));

    const Interval unit = nz(0, 1);
    EXPECT_TRUE(same(ops::shape_like_float(lanes({Value::of_int(0, 1), lanes({Value::opaque()})}), unit),
                     lanes({f(unit), lanes({f(unit)})})));
    EXPECT_TRUE(same(ops::shape_like_float(Value::opaque(), unit), f(unit)));
}

struct UnmodelledCase {
    const char* name;
    MathFunction fun;
    std::vector<Value> arguments;
};

class MathNotModelled : public ::testing::TestWithParam<UnmodelledCase> {};

TEST_P(MathNotModelled, GivesNoValue) { EXPECT_FALSE(call(GetParam().fun, GetParam().arguments)); }

const Value kVec4 = lanes({f(0, 1), f(0, 1), f(0, 1), f(0, 1)});
const Value kVec3 = lanes({f(0, 1), f(0, 1), f(0, 1)});

INSTANTIATE_TEST_SUITE_P(
    Math, MathNotModelled,
    ::testing::Values(
        UnmodelledCase{"cosh", MathFunction::Cosh, {f(0, 1)}}, UnmodelledCase{"sinh", MathFunction::Sinh, {f(0, 1)}},
        UnmodelledCase{"tanh", MathFunction::Tanh, {f(0, 1)}}, UnmodelledCase{"acosh", MathFunction::Acosh, {f(1, 2)}},
        UnmodelledCase{"asinh", MathFunction::Asinh, {f(0, 1)}}, UnmodelledCase{"atanh", MathFunction::Atanh, {f(0, 0.5f)}},
        UnmodelledCase{"modf", MathFunction::Modf, {f(0, 1)}}, UnmodelledCase{"frexp", MathFunction::Frexp, {f(0, 1)}},
        UnmodelledCase{"ldexp", MathFunction::Ldexp, {f(0, 1), Value::of_int(1, 2)}},
        UnmodelledCase{"face_forward", MathFunction::FaceForward, {kVec3, kVec3, kVec3}},
        UnmodelledCase{"refract", MathFunction::Refract, {kVec3, kVec3, f(0.5f, 0.5f)}},
        UnmodelledCase{"transpose", MathFunction::Transpose, {lanes({kVec3, kVec3})}},
        UnmodelledCase{"determinant", MathFunction::Determinant, {lanes({kVec3, kVec3, kVec3})}},
        UnmodelledCase{"count_one_bits", MathFunction::CountOneBits, {Value::of_int(0, 7)}},
        UnmodelledCase{"reverse_bits", MathFunction::ReverseBits, {Value::of_int(0, 7)}},
        UnmodelledCase{"extract_bits", MathFunction::ExtractBits,
                       {Value::of_int(0, 7), Value::of_int(0, 1), Value::of_int(1, 2)}},
        UnmodelledCase{"first_leading_bit", MathFunction::FirstLeadingBit, {Value::of_int(0, 7)}},
        UnmodelledCase{"pack2x16float", MathFunction::Pack2x16float, {lanes({f(0, 1), f(0, 1)})}},
        UnmodelledCase{"unpack4x8unorm", MathFunction::Unpack4x8unorm, {Value::of_int(0, 7)}},
        UnmodelledCase{"abs_of_an_integer", MathFunction::Abs, {Value::of_int(-3, 2)}},
        UnmodelledCase{"sign_of_an_integer", MathFunction::Sign, {Value::of_int(-3, 2)}},
        UnmodelledCase{"cross_of_vec4", MathFunction::Cross, {kVec4, kVec4}},
        UnmodelledCase{"dot_with_an_integer_lane", MathFunction::Dot, {kVec3, lanes({f(0, 1), f(0, 1), Value::of_int(0, 1)})}},
        UnmodelledCase{"dot_of_different_widths", MathFunction::Dot, {kVec3, kVec4}},
        UnmodelledCase{"clamp_without_its_high", MathFunction::Clamp, {f(0, 1), f(0, 1)}},
        UnmodelledCase{"pow_without_its_exponent", MathFunction::Pow, {f(0, 1)}},
        UnmodelledCase{"min_of_a_float_and_an_integer", MathFunction::Min, {f(0, 1), Value::of_int(0, 1)}},
        UnmodelledCase{"sqrt_of_a_boolean", MathFunction::Sqrt, {Value::of_bool(true, true)}}),
    [](const ::testing::TestParamInfo<UnmodelledCase>& info) { return std::string(info.param.name); });

// The evaluator's side: a NaN that a math result may be is reported, a
// whole-vector built-in is modelled, and one it does not take is named.
TEST(MathAlarms, AMayBeNaNArgumentIsNotProvedFinite) {
    probe_support::Probe p(R"(
fn f(x: f32, v: vec3<f32>, i: i32) -> f32 {
    let s = sin(x);
    let d = dot(v, v);
    let a = abs(i);
    return s;
})", "f");
    p.argument("x", full());
    p.argument("v", kVec3);
    p.argument("i", Value::of_int(-3, 2));
    EXPECT_TRUE(same(p.value("s"), full()));
    EXPECT_TRUE(same(p.value("d"), f(nz(0, 3))));
    p.value("a");
    const std::vector<ProofAlarm> expected = {
        {p.line_of("s"), "possible_nan_or_inf", "math result may be NaN or infinity: " + full().render()},
        {p.line_of("a"), "unsupported_ir", "unsupported math function Abs"},
    };
    EXPECT_EQ(p.alarms(), expected);
}

// Every modelled one-lane rule over a table of boxes: the function's value at
// sampled points of the box (computed in double precision, rounded to the
// nearest single) lies inside the rule's result.
struct SampledRule {
    const char* name;
    MathFunction fun;
    double (*exact)(double);
};

double round_half_even(double x) { return std::nearbyint(x); }
double fract_of(double x) { return x - std::floor(x); }
double saturate_of(double x) { return std::fmin(std::fmax(x, 0.0), 1.0); }
double sign_of(double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; }
double inverse_sqrt_of(double x) { return 1.0 / std::sqrt(x); }
double radians_of(double x) { return x * static_cast<double>(0.01745329238474369f); }
double degrees_of(double x) { return x * 57.29577951308232; }
double sin_of(double x) { return std::sin(x); }
double cos_of(double x) { return std::cos(x); }
double tan_of(double x) { return std::tan(x); }
double acos_of(double x) { return std::acos(x); }
double asin_of(double x) { return std::asin(x); }
double atan_of(double x) { return std::atan(x); }
double exp_of(double x) { return std::exp(x); }
double exp2_of(double x) { return std::exp2(x); }
double log_of(double x) { return std::log(x); }
double log2_of(double x) { return std::log2(x); }
double floor_of(double x) { return std::floor(x); }
double ceil_of(double x) { return std::ceil(x); }
double trunc_of(double x) { return std::trunc(x); }
double sqrt_of(double x) { return std::sqrt(x); }
double abs_of(double x) { return std::fabs(x); }

bool inside(const Interval& r, float v) {
    if (std::isnan(v)) return r.may_nan;
    if (std::isinf(v)) return v > 0 ? r.may_pos_inf : r.may_neg_inf;
    return r.lo <= v && v <= r.hi;
}

TEST(MathSampling, SampledPointsLieInTheResult) {
    const SampledRule rules[] = {
        {"sin", MathFunction::Sin, sin_of},        {"cos", MathFunction::Cos, cos_of},
        {"tan", MathFunction::Tan, tan_of},        {"acos", MathFunction::Acos, acos_of},
        {"asin", MathFunction::Asin, asin_of},     {"atan", MathFunction::Atan, atan_of},
        {"exp", MathFunction::Exp, exp_of},        {"exp2", MathFunction::Exp2, exp2_of},
        {"log", MathFunction::Log, log_of},        {"log2", MathFunction::Log2, log2_of},
        {"floor", MathFunction::Floor, floor_of},  {"ceil", MathFunction::Ceil, ceil_of},
        {"round", MathFunction::Round, round_half_even},
        {"trunc", MathFunction::Trunc, trunc_of},  {"fract", MathFunction::Fract, fract_of},
        {"sqrt", MathFunction::Sqrt, sqrt_of},     {"inverse_sqrt", MathFunction::InverseSqrt, inverse_sqrt_of},
        {"abs", MathFunction::Abs, abs_of},        {"sign", MathFunction::Sign, sign_of},
        {"saturate", MathFunction::Saturate, saturate_of},
        {"radians", MathFunction::Radians, radians_of},
        {"degrees", MathFunction::Degrees, degrees_of},
    };
    const std::pair<float, float> boxes[] = {{-10.0f, 10.0f}, {0.5f, 1.5f}, {-1.0f, 1.0f},  {1e-3f, 100.0f},
                                             {-0.1f, 0.2f},   {3.0f, 3.0f}, {-2.5f, -0.5f}, {0.0f, 1.4f},
                                             {1.0f, 88.0f},   {-60.0f, 60.0f}};
    std::mt19937_64 rng(62);
    for (const SampledRule& rule : rules)
        for (const auto& [lo, hi] : boxes) {
            const auto r = call(rule.fun, {f(lo, hi)});
            ASSERT_TRUE(r && r->as_float()) << rule.name;
            const Interval& bound = *r->as_float();
            std::uniform_real_distribution<float> draw(lo, hi);
            for (int i = 0; i < 500; ++i) {
                const float x = i == 0 ? lo : i == 1 ? hi : draw(rng);
                const float v = static_cast<float>(rule.exact(x));
                EXPECT_TRUE(inside(bound, v)) << rule.name << "(" << x << ") = " << v << " outside "
                                              << domain::render(bound);
            }
        }
}


// The whole-vector and several-argument built-ins over a table of boxes: the
// value at sampled points (double precision, rounded to the nearest single)
// lies in every lane of the result.
using Lanes = std::vector<std::pair<float, float>>;
using Point = std::vector<double>;

struct SampledVectorRule {
    const char* name;
    MathFunction fun;
    std::vector<Lanes> boxes;  // one per argument
    std::function<Point(const std::vector<Point>&)> exact;
};

Value box_value(const Lanes& box) {
    if (box.size() == 1) return f(box[0].first, box[0].second);
    std::vector<Value> out;
    for (const auto& [lo, hi] : box) out.push_back(f(lo, hi));
    return lanes(std::move(out));
}

double dot_of(const Point& a, const Point& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

TEST(MathSampling, VectorRulesHoldSampledPoints) {
    const Lanes v3{{-1, 2}, {0.5f, 3}, {-4, -1}};
    const Lanes w3{{0, 1}, {-2, 2}, {1, 5}};
    const Lanes n3{{0, 0.6f}, {0.8f, 1}, {-0.1f, 0.1f}};
    const Lanes s1{{0.25f, 0.75f}};
    const SampledVectorRule rules[] = {
        {"dot", MathFunction::Dot, {v3, w3}, [](const std::vector<Point>& p) { return Point{dot_of(p[0], p[1])}; }},
        {"cross", MathFunction::Cross, {v3, w3},
         [](const std::vector<Point>& p) {
             const Point& a = p[0];
             const Point& b = p[1];
             return Point{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
         }},
        {"distance", MathFunction::Distance, {v3, {{5, 6}, {-9, -8}, {3, 4}}},
         [](const std::vector<Point>& p) {
             Point d(3);
             for (int i = 0; i < 3; ++i) d[i] = p[0][i] - p[1][i];
             return Point{std::sqrt(dot_of(d, d))};
         }},
        {"length", MathFunction::Length, {v3}, [](const std::vector<Point>& p) { return Point{std::sqrt(dot_of(p[0], p[0]))}; }},
        {"normalize", MathFunction::Normalize, {{{1, 2}, {-3, -2}, {0, 1}}},
         [](const std::vector<Point>& p) {
             const double n = std::sqrt(dot_of(p[0], p[0]));
             return Point{p[0][0] / n, p[0][1] / n, p[0][2] / n};
         }},
        {"reflect", MathFunction::Reflect, {v3, n3},
         [](const std::vector<Point>& p) {
             const double d = 2.0 * dot_of(p[1], p[0]);
             return Point{p[0][0] - p[1][0] * d, p[0][1] - p[1][1] * d, p[0][2] - p[1][2] * d};
         }},
        {"pow", MathFunction::Pow, {{{0.5f, 3}}, {{-2, 2.5f}}},
         [](const std::vector<Point>& p) { return Point{std::pow(p[0][0], p[1][0])}; }},
        // Away from atan2(0, 0), which has no value.
        {"atan2", MathFunction::Atan2, {{{-1, 1}}, {{0.25f, 1}}},
         [](const std::vector<Point>& p) { return Point{std::atan2(p[0][0], p[1][0])}; }},
        {"clamp", MathFunction::Clamp, {v3, {{-0.5f, 0}}, {{1, 1.5f}}},
         [](const std::vector<Point>& p) {
             Point r(3);
             for (int i = 0; i < 3; ++i) r[i] = std::fmin(std::fmax(p[0][i], p[1][0]), p[2][0]);
             return r;
         }},
        {"mix", MathFunction::Mix, {v3, w3, s1},
         [](const std::vector<Point>& p) {
             Point r(3);
             for (int i = 0; i < 3; ++i) r[i] = p[0][i] * (1.0 - p[2][0]) + p[1][i] * p[2][0];
             return r;
         }},
        {"smoothstep", MathFunction::SmoothStep, {{{0, 0.2f}}, {{0.8f, 1}}, {{-1, 2}}},
         [](const std::vector<Point>& p) {
             const double t = std::fmin(std::fmax((p[2][0] - p[0][0]) / (p[1][0] - p[0][0]), 0.0), 1.0);
             return Point{t * t * (3.0 - 2.0 * t)};
         }},
        {"step", MathFunction::Step, {w3, v3},
         [](const std::vector<Point>& p) {
             Point r(3);
             for (int i = 0; i < 3; ++i) r[i] = p[1][i] >= p[0][i] ? 1.0 : 0.0;
             return r;
         }},
    };
    std::mt19937_64 rng(6210);
    for (const SampledVectorRule& rule : rules) {
        std::vector<Value> arguments;
        for (const Lanes& box : rule.boxes) arguments.push_back(box_value(box));
        const auto r = call(rule.fun, arguments);
        ASSERT_TRUE(r) << rule.name;
        const auto bounds = ops::float_lanes(*r);
        ASSERT_TRUE(bounds) << rule.name;
        // Every box of the table is one the rule bounds: the test is not
        // passed by the full interval.
        for (const Interval& lane : *bounds) EXPECT_FALSE(lane.has_non_finite_flag()) << rule.name;
        for (int i = 0; i < 2000; ++i) {
            std::vector<Point> points;
            for (const Lanes& box : rule.boxes) {
                Point p;
                for (const auto& [lo, hi] : box)
                    p.push_back(i % 7 == 0 ? (rng() % 2 ? lo : hi) : std::uniform_real_distribution<float>(lo, hi)(rng));
                points.push_back(std::move(p));
            }
            const Point v = rule.exact(points);
            ASSERT_EQ(v.size(), bounds->size()) << rule.name;
            for (std::size_t lane = 0; lane < v.size(); ++lane)
                EXPECT_TRUE(inside((*bounds)[lane], static_cast<float>(v[lane])))
                    << rule.name << " lane " << lane << " = " << v[lane] << " outside " << domain::render((*bounds)[lane]);
        }
    }
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::math_builtins_test
