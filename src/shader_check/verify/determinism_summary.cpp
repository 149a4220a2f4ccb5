/*
 * Bounds the results of the determinism helpers without running their bodies. One route recognises
 * a few kernels by the shape of their code: deterministic_kernel_kind classifies the function and
 * kernel_value computes the bound. The other looks the function's name up in a table and lets
 * det_apply work out the matching rule; library_helper_in_its_box also requires the arguments of
 * the approximations to lie in the ranges of the library's contract. The name route does not look
 * at the body, so the caller has to know that the function is the library's own. An empty result
 * means that no summary holds for these arguments.
 */
#include "shader_check/verify/determinism_summary.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "shader_check/contract/embedded.hpp"
#include "shader_check/contract/parser.hpp"
#include "shader_check/verify/evaluator_ops.hpp"
#include "shader_check/verify/summary_range.hpp"
#include "shader_check/verify/transfer_functions.hpp"

namespace qv::shader_check::verify::ir::engine {

using domain::Interval;
using value::Value;
using shader_check::wgsl::ExpressionKind;

namespace {

// An out-of-range handle gives null, so the walks below test the returned pointer and not the
// handle.
const shader_check::wgsl::Expression* det_summary_expression(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle handle) {
    return handle < function.expressions.size() ? &function.expressions[handle] : nullptr;
}

// The global is recognised by its name alone; the index is checked first because it comes straight
// from an expression.
bool det_summary_is_det_zu(const shader_check::wgsl::Module& module, std::uint32_t global) {
    return global < module.globals.size() && module.globals[global].name == std::string_view("det_zu");
}

// The bitcasts, math built-ins and binary operators of a body, and the
// functions its top-level call statements name, in order.
struct BodyShape {
    std::size_t bitcasts = 0;
    std::size_t maths = 0;
    // These point into the function's own expression list, so a shape is valid only while that
    // function lives unchanged.
    std::vector<const shader_check::wgsl::Expression*> binaries;
    std::vector<std::uint32_t> calls;
};

// Expressions are counted over the whole function, nested blocks included, while calls are taken
// from the outermost block only. The kernel tests compare these counts with fixed numbers.
BodyShape det_summary_shape(const shader_check::wgsl::Function& function) {
    BodyShape shape;
    for (shader_check::wgsl::ExpressionHandle h = 0; h < function.expressions.size(); ++h) {
        const shader_check::wgsl::Expression& e = function.expressions[h];
        if (e.kind == ExpressionKind::Conversion && e.bitcast) ++shape.bitcasts;
        if (e.kind == ExpressionKind::Math) ++shape.maths;
        if (e.kind == ExpressionKind::Binary) shape.binaries.push_back(&e);
    }
    if (!function.blocks.empty())
        for (const shader_check::wgsl::Statement& s : function.blocks.front())
            if (s.kind == shader_check::wgsl::StatementKind::Call) shape.calls.push_back(s.function);
    return shape;
}

// Both the type and the bits must agree, so a signed or float literal with the same bits does not
// count.
bool det_summary_has_u32_literal(const shader_check::wgsl::Function& function, std::uint32_t bits) {
    for (shader_check::wgsl::ExpressionHandle h = 0; h < function.expressions.size(); ++h) {
        const shader_check::wgsl::Expression& e = function.expressions[h];
        if (e.kind == ExpressionKind::Literal && e.literal.scalar == shader_check::wgsl::kU32 && e.literal.bits == bits) return true;
    }
    return false;
}

// Every lane inside [lo, hi] and none that may be NaN or infinite: the
// helpers' bounded results do not hold for such inputs, and lanes_within
// alone does not read those flags.
bool det_finite_lanes_within(const Value& v, float lo, float hi) {
    const auto lanes = ops::float_lanes(v);
    // The lanes are tested first because a value without float lanes has nothing to read flags
    // from.
    return lanes && lanes_within(v, lo, hi) &&
           std::none_of(lanes->begin(), lanes->end(), [](const Interval& lane) { return lane.has_non_finite_flag(); });
}

// Helpers share a rule when their bounds come from the same computation. Some scalar and vector
// forms have separate rules because their checks or bounds differ, as with Cos and SinCosLanes or
// Acos and AcosLanes.
enum class Rule : std::uint8_t {
    Barrier, Exp, Exp2, Log, Log2, Pow, MatrixProduct, Sin, SinCosLanes, Cos, Tan, Asin, Acos, AcosLanes, Atan,
    Atan01, Atan2, Atan2Lanes, Normalize, SqrtLanes, Smoothstep, SmoothstepLanes, Reflect3, Reflect4,
    Fma, Mix, MulChain, Distance, Cross, VectorRcp, VectorDiv, Sqrt, Div, Length, InverseSqrtLanes,
};

struct NamedRule {
    std::string_view name;
    Rule rule;
};

// Close names can mean different functions: det_exp2 is a power of two while det_exp_2 follows the
// rule of det_exp, and det_atan2 takes two arguments while det_atan_2 follows det_atan. A new
// helper needs a row here, or the name lookup gives it no summary.
constexpr std::array kNamedRules{
    NamedRule{"det_barrier", Rule::Barrier}, NamedRule{"det_barrier2", Rule::Barrier},
    NamedRule{"det_barrier3", Rule::Barrier}, NamedRule{"det_barrier4", Rule::Barrier},
    NamedRule{"det_mat2_mul_mat2", Rule::MatrixProduct}, NamedRule{"det_mat3_mul_mat3", Rule::MatrixProduct},
    NamedRule{"det_mat4_mul_mat4", Rule::MatrixProduct}, NamedRule{"det_mat2_mul_vec2", Rule::MatrixProduct},
    NamedRule{"det_mat3_mul_vec3", Rule::MatrixProduct}, NamedRule{"det_mat4_mul_vec4", Rule::MatrixProduct},
    NamedRule{"det_vec2_mul_mat2", Rule::MatrixProduct}, NamedRule{"det_vec3_mul_mat3", Rule::MatrixProduct},
    NamedRule{"det_vec4_mul_mat4", Rule::MatrixProduct},
    NamedRule{"det_exp", Rule::Exp}, NamedRule{"det_exp3", Rule::Exp}, NamedRule{"det_exp4", Rule::Exp},
    NamedRule{"det_exp_2", Rule::Exp},
    NamedRule{"det_exp2", Rule::Exp2}, NamedRule{"det_exp2_2", Rule::Exp2}, NamedRule{"det_exp2_3", Rule::Exp2},
    NamedRule{"det_exp2_4", Rule::Exp2},
    NamedRule{"det_log", Rule::Log}, NamedRule{"det_log3", Rule::Log}, NamedRule{"det_log4", Rule::Log},
    NamedRule{"det_log_2", Rule::Log},
    NamedRule{"det_log2", Rule::Log2}, NamedRule{"det_log2_2", Rule::Log2}, NamedRule{"det_log2_3", Rule::Log2},
    NamedRule{"det_log2_4", Rule::Log2},
    NamedRule{"det_pow", Rule::Pow}, NamedRule{"det_pow2", Rule::Pow}, NamedRule{"det_pow3", Rule::Pow},
    NamedRule{"det_pow4", Rule::Pow},
    NamedRule{"det_sin", Rule::Sin},
    NamedRule{"det_sin2", Rule::SinCosLanes}, NamedRule{"det_sin3", Rule::SinCosLanes},
    NamedRule{"det_sin4", Rule::SinCosLanes}, NamedRule{"det_cos2", Rule::SinCosLanes},
    NamedRule{"det_cos3", Rule::SinCosLanes}, NamedRule{"det_cos4", Rule::SinCosLanes},
    NamedRule{"det_cos", Rule::Cos},
    NamedRule{"det_tan", Rule::Tan}, NamedRule{"det_tan2", Rule::Tan}, NamedRule{"det_tan3", Rule::Tan},
    NamedRule{"det_tan4", Rule::Tan},
    NamedRule{"det_asin", Rule::Asin}, NamedRule{"det_asin2", Rule::Asin}, NamedRule{"det_asin3", Rule::Asin},
    NamedRule{"det_asin4", Rule::Asin},
    NamedRule{"det_acos", Rule::Acos},
    NamedRule{"det_acos2", Rule::AcosLanes}, NamedRule{"det_acos3", Rule::AcosLanes},
    NamedRule{"det_acos4", Rule::AcosLanes},
    NamedRule{"det_atan", Rule::Atan}, NamedRule{"det_atan3", Rule::Atan}, NamedRule{"det_atan4", Rule::Atan},
    NamedRule{"det_atan_2", Rule::Atan},
    NamedRule{"det_atan01", Rule::Atan01},
    NamedRule{"det_atan2", Rule::Atan2},
    NamedRule{"det_atan2_2", Rule::Atan2Lanes}, NamedRule{"det_atan2_3", Rule::Atan2Lanes},
    NamedRule{"det_atan2_4", Rule::Atan2Lanes},
    NamedRule{"det_normalize2", Rule::Normalize}, NamedRule{"det_normalize3", Rule::Normalize},
    NamedRule{"det_normalize4", Rule::Normalize},
    NamedRule{"det_sqrt2", Rule::SqrtLanes}, NamedRule{"det_sqrt3", Rule::SqrtLanes},
    NamedRule{"det_sqrt4", Rule::SqrtLanes},
    NamedRule{"det_smoothstep", Rule::Smoothstep},
    NamedRule{"det_smoothstep2", Rule::SmoothstepLanes}, NamedRule{"det_smoothstep3", Rule::SmoothstepLanes},
    NamedRule{"det_smoothstep4", Rule::SmoothstepLanes},
    NamedRule{"det_reflect3", Rule::Reflect3}, NamedRule{"det_reflect4", Rule::Reflect4},
    NamedRule{"det_fma", Rule::Fma}, NamedRule{"det_fma2", Rule::Fma}, NamedRule{"det_fma3", Rule::Fma},
    NamedRule{"det_fma4", Rule::Fma},
    NamedRule{"det_mix", Rule::Mix}, NamedRule{"det_mix2", Rule::Mix}, NamedRule{"det_mix3", Rule::Mix},
    NamedRule{"det_mix4", Rule::Mix}, NamedRule{"det_mix2v", Rule::Mix}, NamedRule{"det_mix3v", Rule::Mix},
    NamedRule{"det_mix4v", Rule::Mix},
    NamedRule{"det_mul3", Rule::MulChain}, NamedRule{"det_mul4", Rule::MulChain}, NamedRule{"det_mul5", Rule::MulChain},
    NamedRule{"det_mul3_2", Rule::MulChain}, NamedRule{"det_mul3_3", Rule::MulChain},
    NamedRule{"det_mul4_3", Rule::MulChain},
    NamedRule{"det_distance2", Rule::Distance}, NamedRule{"det_distance3", Rule::Distance},
    NamedRule{"det_distance4", Rule::Distance},
    NamedRule{"det_cross3", Rule::Cross},
    NamedRule{"det_rcp2", Rule::VectorRcp}, NamedRule{"det_rcp3", Rule::VectorRcp}, NamedRule{"det_rcp4", Rule::VectorRcp},
    NamedRule{"det_div2", Rule::VectorDiv}, NamedRule{"det_div3", Rule::VectorDiv}, NamedRule{"det_div4", Rule::VectorDiv},
    NamedRule{"det_sqrt", Rule::Sqrt}, NamedRule{"det_div", Rule::Div},
    NamedRule{"det_length2", Rule::Length}, NamedRule{"det_length3", Rule::Length},
    NamedRule{"det_length4", Rule::Length},
    NamedRule{"det_inverse_sqrt2", Rule::InverseSqrtLanes}, NamedRule{"det_inverse_sqrt3", Rule::InverseSqrtLanes},
    NamedRule{"det_inverse_sqrt4", Rule::InverseSqrtLanes},
};

// The whole name must match, so det_mul3 does not also catch det_mul3_2.
std::optional<Rule> det_rule_named(std::string_view name) {
    for (const NamedRule& row : kNamedRules)
        if (row.name.size() == name.size() && row.name == name) return row.rule;
    return std::nullopt;
}

// Each the float nearest to the written number.
constexpr float kOneTenth = 0.1f;           // 0x3DCCCCCD
// Used as the bound for sine and cosine, which leaves 0.1 above their exact limit of 1.
constexpr float kOnePointOne = 1.1f;        // 0x3F8CCCCD
// Stays below π/2, about 1.5708, so cosine is positive and tangent has no pole within ±1.4.
constexpr float kOnePointFour = 1.4f;       // 0x3FB33333
// The bound for a component of a normalised vector, with 0.01 of room above the exact limit of 1.
constexpr float kUnitMargin = 1.01f;        // 0x3F8147AE
// The float nearest to π lies slightly above it, so as an upper bound it still covers π itself.
constexpr float kPi = 3.14159265f;          // 0x40490FDB
constexpr float kPiMargin = 3.1515927f;     // π + 0.01, 0x4049B3B2
constexpr float kHalfPiMargin = 1.5807964f; // π/2 + 0.01, 0x3FCA5789

// needed is the number of arguments the function takes, 1 or 2; the third one is left empty. The
// size test comes first because a[0] and a[1] are read without another check.
std::optional<Value> det_math(shader_check::wgsl::MathFunction fun, std::span<const Value> a, std::size_t needed) {
    if (a.size() < needed) return std::nullopt;
    return ops::eval_math(fun, a[0], needed > 1 ? std::optional<Value>(a[1]) : std::nullopt, std::nullopt);
}

// The library's square root is 0 at and below 0: [0, sqrt(max(hi, 0))].
// The upper bound taken is +0 where hi is -0, unlike sqrt_like_value's.
Value det_sqrt_from_zero(const Interval& x) {
    // For x in [-4, 9] this gives [0, 3], since the negative part maps to 0. The comparison is
    // false for -0 as well, which is what turns a top end of -0 into +0.
    return Value::of_float(summary_interval(0.0f, x.hi > 0.0f ? x.hi : 0.0f).sqrt());
}

bool det_finite_interval(const Interval& i) { return !i.is_empty() && !i.has_non_finite_flag(); }

// The library's lerp a + (b - a) * t, rounded after the difference, the
// product and the sum. Each step bounded on its own is sound but loses the
// correlation of a with itself ([0, 1] lerps give [-1, 2]); the exact
// lerp's corners, widened by what the three roundings and flushed
// subnormals can add, are sound as well, and the result is both.
std::optional<Interval> det_lerp_lane(const Interval& a, const Interval& b, const Interval& t) {
    const Value av = Value::of_float(a), bv = Value::of_float(b), tv = Value::of_float(t);
    // The same order of operations as in the library: difference, product, sum. For a, b and t in
    // [0, 1] the difference and the product are both [-1, 1], and the sum is [-1, 2].
    auto d = Value::binary_float(Value::FloatOp::Sub, bv, av);
    if (!d) return std::nullopt;
    auto p = Value::binary_float(Value::FloatOp::Mul, *d, tv);
    if (!p) return std::nullopt;
    auto r = Value::binary_float(Value::FloatOp::Add, av, *p);
    // Without a finite stepwise result there is no summary at all, even if the exact lerp would be
    // finite.
    if (!r || !r->as_float() || !det_finite_interval(*r->as_float())) return std::nullopt;
    Interval stepwise = *r->as_float();
    const Interval exact = a.mix(b, t);
    // The exact lerp can only tighten the result, so when it is unusable the stepwise bounds stand
    // on their own.
    if (!det_finite_interval(exact)) return stepwise;
    // The largest absolute value in the interval, taken in double.
    const auto magnitude = [](const Interval& i) {
        return std::max(std::fabs(static_cast<double>(i.lo)), std::fabs(static_cast<double>(i.hi)));
    };
    // One unit in the last place per rounding (twice the correctly rounded
    // error), on the sizes of a and of the product, plus three flushes.
    const double product = (magnitude(a) + magnitude(b)) * magnitude(t);
    // With a, b and t in [0, 1] the product term is (1 + 1) * 1 = 2, so the slack is about 3 *
    // 2^-21, or 1.4e-6. The result is then close to [0, 1] and no longer [-1, 2].
    const double slack = 0x1p-21 * (magnitude(a) + product) + 0x1p-124;
    const double lo = static_cast<double>(exact.lo) - slack, hi = static_cast<double>(exact.hi) + slack;
    float lo_f = static_cast<float>(lo), hi_f = static_cast<float>(hi);
    // The cast to float rounds to the nearest value, which may lie inside the double bound. Moving
    // one float outward restores a bound that still contains it.
    if (static_cast<double>(lo_f) > lo) lo_f = std::nextafter(lo_f, -domain::kLargestFinite);
    if (static_cast<double>(hi_f) < hi) hi_f = std::nextafter(hi_f, domain::kLargestFinite);
    // Takes the tighter of the two bounds at each end. Only lo and hi change; the other flags stay
    // as the stepwise computation set them.
    if (lo_f > stepwise.lo) stepwise.lo = lo_f;
    if (hi_f < stepwise.hi) stepwise.hi = hi_f;
    return stepwise;
}

// det_mix and its vector forms: the weight is one scalar for every lane
// or a vector of the lanes' own.
// The library's 2^x takes 2^k from the exponent field with k clamped to
// -126..127 and 2^(x - k) from a polynomial that is only accurate for
// |x - k| <= 0.5: far outside that range (x = -1e9) it returns large
// negative values and -inf. Its exponentials and powers are summarised
// only where the exponent of 2 stays within the clamp.
constexpr double kExp2LowestExponent = -126.0;
constexpr double kExp2HighestExponent = 127.0;

// Checks lane by lane that the exponent of 2, which is the argument times scale, stays within the
// clamp. With the scale of det_exp, x = 87 gives about 125.5 and passes, while x = 89 gives about
// 128.4 and is refused.
bool det_exp2_exponents_within(const Value& v, double scale) {
    auto lanes = ops::float_lanes(v);
    if (!lanes) return false;
    for (const Interval& lane : *lanes) {
        if (!det_finite_interval(lane)) return false;
        const double a = static_cast<double>(lane.lo) * scale, b = static_cast<double>(lane.hi) * scale;
        // min and max keep the test independent of which end of the lane gives the smaller
        // product.
        if (std::min(a, b) < kExp2LowestExponent || std::max(a, b) > kExp2HighestExponent) return false;
    }
    return true;
}

// det_pow(x, y) is 2^(y * log2 x) for x > 0, log2 taken of at least the
// smallest normal: every product of a y and a log2 x must stay in range.
bool det_pow_exponents_within(const Value& x, const Value& y) {
    auto xs = ops::float_lanes(x);
    auto ys = ops::float_lanes(y);
    // The test for empty lanes also keeps size() - 1 below from wrapping round.
    if (!xs || !ys || xs->empty() || ys->empty()) return false;
    for (std::size_t i = 0; i < xs->size(); ++i) {
        const Interval& xl = (*xs)[i];
        // A single exponent is spread over the lanes of x; otherwise the lanes are paired by
        // index.
        const Interval& yl = (*ys)[ys->size() == 1 ? 0 : std::min(i, ys->size() - 1)];
        if (!det_finite_interval(xl) || !det_finite_interval(yl)) return false;
        const double smallest = static_cast<double>(domain::kSmallestNormal);
        // Raising x to the smallest normal keeps log2 finite, at -126 for x = 0 and below. A base
        // that may be 0 with exponent 2 therefore gives -252 and is refused.
        const double l0 = std::log2(std::max(static_cast<double>(xl.lo), smallest));
        const double l1 = std::log2(std::max(static_cast<double>(xl.hi), smallest));
        for (const double l : {l0, l1})
            for (const double yv : {static_cast<double>(yl.lo), static_cast<double>(yl.hi)}) {
                // A product of two intervals has its extremes at the corners, so four products per
                // lane are enough. For x in [0.5, 4] and y = 3 the logarithms are -1 and 2, and
                // the exponents run from -3 to 6.
                const double e = l * yv;
                // A margin for log2's own error before the product.
                if (e < kExp2LowestExponent + 1.0 || e > kExp2HighestExponent - 1.0) return false;
            }
    }
    return true;
}

// The ends must have the same number of lanes. One lane without a bound leaves the whole call
// without a summary.
std::optional<Value> det_lerp(std::span<const Value> args) {
    if (args.size() < 3) return std::nullopt;
    auto a = ops::float_lanes(args[0]);
    auto b = ops::float_lanes(args[1]);
    auto t = ops::float_lanes(args[2]);
    if (!a || !b || !t || a->size() != b->size() || (t->size() != 1 && t->size() != a->size())) return std::nullopt;
    std::vector<Value> out;
    for (std::size_t i = 0; i < a->size(); ++i) {
        // A scalar weight is read again for each lane, a vector weight by the lane's index.
        auto lane = det_lerp_lane((*a)[i], (*b)[i], (*t)[t->size() == 1 ? 0 : i]);
        if (!lane) return std::nullopt;
        out.push_back(Value::of_float(*lane));
    }
    // A scalar call has to give back a plain float and not a composite of one lane.
    if (args[0].as_float()) return out.front();
    return Value::of_composite(std::move(out));
}

// Whether some lane pair may have both magnitudes below the smallest
// normal: the lanes of y and x side by side (a scalar spread over a vector).
bool det_atan2_divides_by_subnormal(const Value& y, const Value& x) {
    const auto ys = ops::float_lanes(y);
    const auto xs = ops::float_lanes(x);
    // Lanes that cannot be read count as a possible division by a subnormal, so the caller gives
    // no summary for them.
    if (!ys || !xs) return true;
    const auto near_zero = [](const Interval& v) {
        // True when the interval reaches into the open range between minus and plus the smallest
        // normal. Zero lies in it too, so intervals that hold zero on both sides are refused as
        // well.
        return !v.is_empty() && v.lo < domain::kSmallestNormal && v.hi > -domain::kSmallestNormal;
    };
    const std::size_t n = std::max(ys->size(), xs->size());
    for (std::size_t i = 0; i < n; ++i) {
        const Interval& yi = (*ys)[ys->size() == 1 ? 0 : std::min(i, ys->size() - 1)];
        const Interval& xi = (*xs)[xs->size() == 1 ? 0 : std::min(i, xs->size() - 1)];
        // Both must be near zero in the same lane; one larger magnitude already gives a normal
        // divisor.
        if (near_zero(yi) && near_zero(xi)) return true;
    }
    return false;
}

// Computes the bound for one rule, or nothing when the arguments leave the region where the rule
// holds. min_abs runs parallel to the arguments, and an entry, where there is one, gives the least
// magnitude of its argument. Only the division rules read it.
std::optional<Value> det_apply(Rule rule, std::span<const Value> a, std::span<const std::optional<float>> min_abs) {
    const std::size_t n = a.size();
    const float max = domain::kLargestFinite;
    if (n == 0) return std::nullopt;
    switch (rule) {
        // The argument's value passes through with its bounds unchanged.
        case Rule::Barrier: return a[0];
        // The scale used below is a hair above the library's factor, so rounding in its constant
        // and its product cannot carry the exponent past the clamp unnoticed.
        case Rule::Exp:
            // det_exp(x) is det_exp2(x * 1.44269504).
            if (!det_exp2_exponents_within(a[0], 1.4426950408889634 * (1.0 + 0x1p-22))) return std::nullopt;
            return det_math(shader_check::wgsl::MathFunction::Exp, a, 1);
        case Rule::Exp2:
            if (!det_exp2_exponents_within(a[0], 1.0)) return std::nullopt;
            return det_math(shader_check::wgsl::MathFunction::Exp2, a, 1);
        case Rule::Log: return det_math(shader_check::wgsl::MathFunction::Log, a, 1);
        case Rule::Log2: return det_math(shader_check::wgsl::MathFunction::Log2, a, 1);
        case Rule::Pow:
            // The argument count is tested first because a[1] is read in the same condition.
            if (n < 2 || !det_pow_exponents_within(a[0], a[1])) return std::nullopt;
            return det_math(shader_check::wgsl::MathFunction::Pow, a, 2);
        case Rule::MatrixProduct:
            if (n < 2) return std::nullopt;
            return ops::multiply_values(a[0], a[1]);
        case Rule::Sin:
            // The bound holds for finite angles only, since the sine of an infinity is NaN.
            if (!a[0].finite_only()) return std::nullopt;
            return summary_range(-kOnePointOne, kOnePointOne);
        case Rule::SinCosLanes:
            if (!a[0].finite_only()) return std::nullopt;
            return ops::shape_like_float(a[0], summary_interval(-kOnePointOne, kOnePointOne));
        case Rule::Cos: {
            if (!a[0].finite_only()) return std::nullopt;
            // Within ±1.4 the cosine is at least cos(1.4), about 0.17, so the result can start at
            // 0.1 and exclude zero. A caller that divides by it depends on that. Outside this
            // range the full ±1.1 applies.
            if (!a[0].within(-kOnePointFour, kOnePointFour)) return summary_range(-kOnePointOne, kOnePointOne);
            Interval positive;  // cos is above 0.16 there: no sign, no -0
            positive.lo = kOneTenth;
            positive.hi = kOnePointOne;
            return Value::of_float(positive);
        }
        case Rule::Tan:
            // The tangent of 1.4 is about 5.8, so ±16 leaves ample room for the approximation.
            // Nearer to π/2 no fixed bound would hold.
            if (!det_finite_lanes_within(a[0], -kOnePointFour, kOnePointFour)) return std::nullopt;
            return ops::shape_like_float(a[0], summary_interval(-16.0f, 16.0f));
        case Rule::Asin:
            // Outside [-1, 1] the arcsine is undefined, so one lane beyond it leaves the whole
            // call without a summary.
            if (!det_finite_lanes_within(a[0], -1.0f, 1.0f)) return std::nullopt;
            return ops::shape_like_float(a[0], summary_interval(-kHalfPiMargin, kHalfPiMargin));
        case Rule::Acos:
            if (!a[0].within(-1.0f, 1.0f)) return std::nullopt;
            // The scalar rule ends at kPi and the lane rule below at kPiMargin, so joining the two
            // would change a bound.
            return summary_range(0.0f, kPi);
        case Rule::AcosLanes:
            if (!det_finite_lanes_within(a[0], -1.0f, 1.0f)) return std::nullopt;
            return ops::shape_like_float(a[0], summary_interval(0.0f, kPiMargin));
        case Rule::Atan:
            if (!a[0].finite_only()) return std::nullopt;
            return ops::shape_like_float(a[0], summary_interval(-kHalfPiMargin, kHalfPiMargin));
        case Rule::Atan01:
            // For arguments in [0, 1] the arctangent reaches at most π/4, about 0.785, so [0, 1]
            // covers it with room to spare.
            if (!a[0].within(0.0f, 1.0f)) return std::nullopt;
            return summary_range(0.0f, 1.0f);
        case Rule::Atan2:
            // atan2(y, x): a right half-plane x >= 0 keeps the angle within
            // ±π/2, an upper half-plane y >= 0 within [0, π]. The library
            // divides the smaller magnitude by the larger; with both below
            // the normals (and not both zero) that divisor is subnormal and
            // its reciprocal infinite, so such arguments are run instead.
            if (n < 2 || !a[0].finite_only() || !a[1].finite_only() || det_atan2_divides_by_subnormal(a[0], a[1]))
                return std::nullopt;
            // The order matters when both x and y are non-negative: the first test wins and the
            // result is ±1.58, so its lower end stays negative. A non-negative y alone gives [0,
            // 3.15], and with neither sign known the whole turn remains.
            if (a[1].within(0.0f, max)) return summary_range(-kHalfPiMargin, kHalfPiMargin);
            if (a[0].within(0.0f, max)) return summary_range(0.0f, kPiMargin);
            return summary_range(-kPi, kPi);
        case Rule::Atan2Lanes:
            if (n < 2 || !a[0].finite_only() || !a[1].finite_only() || det_atan2_divides_by_subnormal(a[0], a[1]))
                return std::nullopt;
            // The lane form uses the full turn without looking at the half-planes, because one
            // interval has to serve every lane.
            return ops::shape_like_float(a[0], summary_interval(-kPi, kPi));
        case Rule::Normalize:
            if (!a[0].finite_only()) return std::nullopt;
            return ops::shape_like_float(a[0], summary_interval(-kUnitMargin, kUnitMargin));
        case Rule::SqrtLanes: {
            auto lanes = ops::float_lanes(a[0]);
            if (!lanes) return std::nullopt;
            std::vector<Value> out;
            // Each lane gets its own root, so the result keeps separate bounds per lane where most
            // of the approximations share one interval.
            for (const Interval& lane : *lanes) {
                if (!det_finite_interval(lane)) return std::nullopt;
                out.push_back(det_sqrt_from_zero(lane));
            }
            return Value::of_composite(std::move(out));
        }
        case Rule::Smoothstep: {
            if (n < 3) return std::nullopt;
            const Interval* e0 = a[0].as_float();
            const Interval* e1 = a[1].as_float();
            // The upper edge must lie strictly above the lower one for every pair of values,
            // because their difference is the divisor. Edges [0, 0.2] and [0.5, 1] pass; [0, 0.2]
            // and [0.2, 1] may meet and do not. Written as a negation so that a NaN bound fails as
            // well.
            if (!e0 || !e1 || !(e1->lo > e0->hi)) return std::nullopt;
            if (!a[0].finite_only() || !a[1].finite_only() || !a[2].finite_only()) return std::nullopt;
            return summary_range(0.0f, 1.0f);
        }
        case Rule::SmoothstepLanes: {
            if (n < 3) return std::nullopt;
            auto e0 = ops::float_lanes(a[0]);
            auto e1 = ops::float_lanes(a[1]);
            if (!e0 || !e1) return std::nullopt;
            // The edges are compared lane by lane, and a single pair that may meet or cross
            // refuses the whole vector.
            for (std::size_t i = 0; i < e0->size() && i < e1->size(); ++i)
                if (!((*e1)[i].lo > (*e0)[i].hi)) return std::nullopt;
            if (!a[2].finite_only()) return std::nullopt;
            return ops::shape_like_float(a[0], summary_interval(0.0f, 1.0f));
        }
        case Rule::Reflect3:
        case Rule::Reflect4: {
            if (n < 2 || !a[0].within(-1.0f, 1.0f) || !a[1].within(-1.0f, 1.0f)) return std::nullopt;
            // A reflection is i - 2 * dot(n, i) * n. With components in [-1, 1] the dot product
            // reaches 3 for three lanes, so a component reaches 1 + 2 * 3 = 7; for four lanes it
            // is 1 + 2 * 4 = 9.
            const float bound = rule == Rule::Reflect3 ? 7.0f : 9.0f;
            return ops::shape_like_float(a[0], summary_interval(-bound, bound));
        }
        case Rule::Fma: {
            // The library rounds the product and the sum apart (no fused
            // operation), so each is bounded with its own outward rounding.
            if (n < 3) return std::nullopt;
            auto product = Value::binary_float(Value::FloatOp::Mul, a[0], a[1]);
            if (!product) return std::nullopt;
            return Value::binary_float(Value::FloatOp::Add, *product, a[2]);
        }
        // Scalar and vector weights are told apart inside det_lerp by their lane counts.
        case Rule::Mix: return det_lerp(a);
        case Rule::MulChain: return mul_chain_value(a);
        // The sum of the squared differences is never bounded by -0, so the
        // shared root agrees with det_sqrt_from_zero here.
        case Rule::Distance: return distance_value(a);
        case Rule::Cross: return cross_value(a);
        case Rule::VectorRcp: return vector_rcp_value(a);
        case Rule::VectorDiv:
            // Arguments that come without the divisor's magnitude entry get
            // no summary, not even for a divisor of no lanes.
            if (min_abs.size() < 2) return std::nullopt;
            return vector_div_value(a, min_abs);
        case Rule::Sqrt: {
            const Interval* x = a[0].as_float();
            // Only a scalar is accepted here; vectors go through SqrtLanes.
            if (!x || !det_finite_interval(*x)) return std::nullopt;
            return det_sqrt_from_zero(*x);
        }
        case Rule::Div: {
            if (n < 2 || min_abs.size() < 2) return std::nullopt;
            // The quotient is bounded as a times the library's reciprocal of b, in the same two
            // steps as the helper, and not as one exact division. The divisor's least magnitude
            // goes into the reciprocal's bound.
            auto r = deterministic_rcp_interval(a[1], min_abs[1]);
            if (!r) return std::nullopt;
            return Value::binary_float(Value::FloatOp::Mul, a[0], Value::of_float(*r));
        }
        case Rule::Length: {
            // A sum of squares from zero is never bounded by -0 either.
            const auto sum = squared_norm(a[0]);
            if (!sum) return std::nullopt;
            return sqrt_like_value(*sum);
        }
        case Rule::InverseSqrtLanes: {
            auto lanes = ops::float_lanes(a[0]);
            if (!lanes) return std::nullopt;
            std::vector<Value> out;
            for (const Interval& lane : *lanes) {
                // Each lane goes through the same bound as the scalar kernel, and one lane without
                // a result refuses the whole vector.
                auto r = deterministic_inverse_sqrt_interval(Value::of_float(lane));
                if (!r) return std::nullopt;
                out.push_back(Value::of_float(*r));
            }
            return Value::of_composite(std::move(out));
        }
    }
    // The switch has no default, so a rule added to the enum without a case of its own ends here
    // with no summary.
    return std::nullopt;
}

}  // namespace

bool references_det_zu_global(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                              shader_check::wgsl::ExpressionHandle expression) {
    // Compositions branch; every other step follows one operand. Pending
    // components wait on an explicit stack, first component on top.
    std::vector<shader_check::wgsl::ExpressionHandle> pending{expression};
    // The outer loop takes one pending component at a time, and the inner loop walks down from it
    // for as long as a node has a single operand to follow. The first read of det_zu found ends
    // the search.
    while (!pending.empty()) {
        shader_check::wgsl::ExpressionHandle at = pending.back();
        pending.pop_back();
        bool follow = true;
        while (follow) {
            follow = false;
            const shader_check::wgsl::Expression* e = det_summary_expression(function, at);
            // A bad handle ends only the current chain; the other pending components are still
            // looked at.
            if (!e) break;
            switch (e->kind) {
                case ExpressionKind::Compose:
                    for (auto it = e->operands.rbegin(); it != e->operands.rend(); ++it) pending.push_back(*it);
                    break;
                case ExpressionKind::Access:
                case ExpressionKind::AccessIndex: at = e->base, follow = true; break;
                case ExpressionKind::Splat:
                case ExpressionKind::Unary: at = e->operand, follow = true; break;
                case ExpressionKind::GlobalVariable:
                    if (det_summary_is_det_zu(module, e->index)) return true;
                    break;
                case ExpressionKind::Load: {
                    // A load names its global directly or through member or index accesses. In the
                    // second case the walk goes on from the access's base, where the access and
                    // global cases above finish it.
                    const shader_check::wgsl::Expression* pointer = det_summary_expression(function, e->base);
                    if (!pointer) break;
                    if (pointer->kind == ExpressionKind::GlobalVariable) {
                        if (det_summary_is_det_zu(module, pointer->index)) return true;
                    } else if (pointer->kind == ExpressionKind::Access || pointer->kind == ExpressionKind::AccessIndex) {
                        at = pointer->base, follow = true;
                    }
                    break;
                }
                // Other kinds end the chain, so a det_zu below a binary operator or a math call is
                // not found.
                default: break;
            }
        }
    }
    return false;
}

namespace {

// A read of the global det_zu, itself or spread over the lanes of a vector.
bool is_det_zu_read(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle handle) {
    const shader_check::wgsl::Expression* e = det_summary_expression(function, handle);
    // One splat is looked through, so a scalar read spread over a vector counts as a read.
    if (e && e->kind == ExpressionKind::Splat) e = det_summary_expression(function, e->operand);
    if (e && e->kind == ExpressionKind::Compose) {
        if (e->operands.empty()) return false;
        for (const shader_check::wgsl::ExpressionHandle lane : e->operands) {
            const shader_check::wgsl::Expression* l = det_summary_expression(function, lane);
            // Lanes must be plain reads. Refusing nested compositions and splats keeps the
            // recursion to one level, and one foreign lane is enough to reject the vector.
            if (!l || l->kind == ExpressionKind::Compose || l->kind == ExpressionKind::Splat ||
                !is_det_zu_read(module, function, lane))
                return false;
        }
        return true;
    }
    if (!e) return false;
    if (e->kind == ExpressionKind::GlobalVariable) return det_summary_is_det_zu(module, e->index);
    if (e->kind != ExpressionKind::Load) return false;
    // The pointer must be the global itself; a load through an access is not accepted here.
    const shader_check::wgsl::Expression* pointer = det_summary_expression(function, e->base);
    return pointer && pointer->kind == ExpressionKind::GlobalVariable && det_summary_is_det_zu(module, pointer->index);
}

// Whether the body returns bitcast(bitcast(argument) | det_zu), or the two
// bitcasts alone: the argument's own bits with only det_zu's ORed in. The
// counts of bitcasts and ORs say nothing of what they are applied to (the
// argument negated, its lanes swapped, a constant).
bool barrier_returns_its_argument(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function) {
    // Needs a non-empty block list, which is_bitcast_barrier checks before the call. The last
    // return in the outermost block decides, and without one the handle stays at kNoExpression.
    shader_check::wgsl::ExpressionHandle returned = shader_check::wgsl::kNoExpression;
    for (const shader_check::wgsl::Statement& s : function.blocks.front())
        if (s.kind == shader_check::wgsl::StatementKind::Return) returned = s.value;
    const shader_check::wgsl::Expression* outer = det_summary_expression(function, returned);
    // The walk goes from the result inwards: a bitcast, then an optional OR, then another bitcast,
    // then argument 0. Each step must match exactly.
    if (!outer || outer->kind != ExpressionKind::Conversion || !outer->bitcast) return false;
    shader_check::wgsl::ExpressionHandle inner = outer->operand;
    const shader_check::wgsl::Expression* middle = det_summary_expression(function, inner);
    if (!middle) return false;
    if (middle->kind == ExpressionKind::Binary) {
        if (middle->binary != shader_check::wgsl::BinaryOperator::InclusiveOr || middle->operands.size() != 2) return false;
        // The OR may have det_zu on either side; the other operand then has to be the argument's
        // bits. If neither is a pure read of det_zu, the function is no barrier.
        if (is_det_zu_read(module, function, middle->operands[1]))
            inner = middle->operands[0];
        else if (is_det_zu_read(module, function, middle->operands[0]))
            inner = middle->operands[1];
        else
            return false;
    }
    const shader_check::wgsl::Expression* bits = det_summary_expression(function, inner);
    if (!bits || bits->kind != ExpressionKind::Conversion || !bits->bitcast) return false;
    const shader_check::wgsl::Expression* argument = det_summary_expression(function, bits->operand);
    // The inner bitcast must sit directly on the argument, so an operation in between, such as a
    // negation, is refused.
    return argument && argument->kind == ExpressionKind::FunctionArgument && argument->index == 0;
}

}  // namespace

bool is_bitcast_barrier(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function) {
    if (function.arguments.size() != 1 || !function.result || function.blocks.empty()) return false;
    // With only Emit and Return in the body there are no stores, calls or branches that could have
    // another effect.
    for (const shader_check::wgsl::Statement& s : function.blocks.front())
        if (s.kind != shader_check::wgsl::StatementKind::Emit && s.kind != shader_check::wgsl::StatementKind::Return) return false;
    const BodyShape shape = det_summary_shape(function);
    // These counts cover the whole function and turn most bodies away cheaply before the exact
    // walk at the end.
    if (shape.bitcasts != 2 || shape.maths != 0 || shape.binaries.size() > 1) return false;
    for (const shader_check::wgsl::Expression* b : shape.binaries) {
        if (b->binary != shader_check::wgsl::BinaryOperator::InclusiveOr) return false;
        if (b->operands.size() != 2 ||
            (!references_det_zu_global(module, function, b->operands[0]) &&
             !references_det_zu_global(module, function, b->operands[1])))
            return false;
    }
    return barrier_returns_its_argument(module, function);
}

// Recognises a kernel by its operations and not by its name. The tests rest on exact counts, so a
// change in a kernel's body makes it fall to None until the numbers here follow.
KernelKind deterministic_kernel_kind(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function) {
    const BodyShape shape = det_summary_shape(function);
    const auto barrier = [&](std::uint32_t callee) {
        return callee < module.functions.size() && is_bitcast_barrier(module, module.functions[callee]);
    };
    // Branches and loops in the outermost block rule out the one-argument kernels, since counting
    // expressions says nothing about how often they run.
    bool plain_statements = !function.blocks.empty();
    if (plain_statements)
        for (const shader_check::wgsl::Statement& s : function.blocks.front())
            if (s.kind != shader_check::wgsl::StatementKind::Emit && s.kind != shader_check::wgsl::StatementKind::Return &&
                s.kind != shader_check::wgsl::StatementKind::Store && s.kind != shader_check::wgsl::StatementKind::Call)
                plain_statements = false;
    if (plain_statements && function.arguments.size() == 1 && function.result) {
        // The one-argument kernels go from float bits to an integer guess and back, which takes
        // exactly two bitcasts.
        if (shape.bitcasts != 2) return KernelKind::None;
        bool other_call = false;
        // Each called function must itself be a barrier; a call to something else could change the
        // result without showing in the counts.
        for (std::uint32_t callee : shape.calls)
            if (!barrier(callee)) {
                other_call = true;
                break;
            }
        // All the counts and the integer literal must agree: 11 binary operators, one math call
        // and three barrier calls here, against 15, one and seven for the inverse root. The
        // literal tells the start value of the iteration.
        if (shape.binaries.size() == 11 && shape.maths == 1 && shape.calls.size() == 3 && !other_call &&
            det_summary_has_u32_literal(function, 0x7EF311C3u))
            return KernelKind::Reciprocal;
        if (shape.binaries.size() == 15 && shape.maths == 1 && shape.calls.size() == 7 && !other_call &&
            det_summary_has_u32_literal(function, 0x5F3759DFu))
            return KernelKind::InverseSqrt;
        return KernelKind::None;
    }
    // What remains is the dot product, which takes two vectors of the same float type.
    if (function.arguments.size() != 2 || !function.result) return KernelKind::None;
    const shader_check::wgsl::TypeHandle type = function.arguments[0].type;
    if (type >= module.types.size() || function.arguments[1].type != type) return KernelKind::None;
    const shader_check::wgsl::Type& t = module.types[type];
    if (t.kind != shader_check::wgsl::TypeKind::Vector || t.scalar.kind != shader_check::wgsl::ScalarKind::Float) return KernelKind::None;
    const std::size_t lanes = t.lanes;
    std::size_t products = 0, sums = 0;
    for (const shader_check::wgsl::Expression* b : shape.binaries) {
        if (b->binary == shader_check::wgsl::BinaryOperator::Multiply) ++products;
        else if (b->binary == shader_check::wgsl::BinaryOperator::Add) ++sums;
        else return KernelKind::None;
    }
    // For n lanes there are n products, n - 1 sums and 2n barrier calls, so three lanes need 3, 2
    // and 6. Adding 1 to the sums avoids an unsigned wrap that a subtraction from lanes could
    // bring.
    if (products != lanes || sums + 1 != lanes || shape.calls.size() != 2 * lanes) return KernelKind::None;
    for (std::uint32_t callee : shape.calls)
        if (!barrier(callee)) return KernelKind::None;
    return KernelKind::Dot;
}

// Turns a recognised kind into bounds. The arguments must be those of the function that was
// classified; too few of them give no result.
std::optional<Value> kernel_value(KernelKind kind, std::span<const Value> arguments,
                                  std::span<const std::optional<float>> argument_min_abs) {
    switch (kind) {
        case KernelKind::Reciprocal: {
            // The entry for the first argument must be there, though it may itself be empty when
            // no least magnitude is known.
            if (arguments.empty() || argument_min_abs.empty()) return std::nullopt;
            auto r = deterministic_rcp_interval(arguments[0], argument_min_abs[0]);
            if (!r) return std::nullopt;
            return Value::of_float(*r);
        }
        case KernelKind::InverseSqrt: {
            if (arguments.empty()) return std::nullopt;
            auto r = deterministic_inverse_sqrt_interval(arguments[0]);
            if (!r) return std::nullopt;
            return Value::of_float(*r);
        }
        case KernelKind::Dot: {
            if (arguments.size() < 2) return std::nullopt;
            auto a = ops::float_lanes(arguments[0]);
            auto b = ops::float_lanes(arguments[1]);
            if (!a || !b) return std::nullopt;
            // Works on the lanes of both vectors, and a pair for which the domain gives no dot
            // product has no summary.
            auto d = domain::dot(*a, *b);
            if (!d) return std::nullopt;
            return Value::of_float(*d);
        }
        case KernelKind::None: break;
    }
    return std::nullopt;
}

namespace {

// The library's contract, read once: its input ranges are the boxes the
// summaries were derived and checked on the GPU for.
const contract::Contract* det_library_contract() {
    // A local static is set up once, and C++ makes that first use thread-safe. A missing or
    // unparsable contract is remembered too, so later calls keep getting null without another
    // attempt.
    static const std::optional<contract::Contract> parsed = []() -> std::optional<contract::Contract> {
        const auto text = contract::embedded_contract_text("shaders/contracts/determinism.toml");
        if (!text) return std::nullopt;
        auto c = contract::parse_contract(*text, contract::DayNumber{0});
        if (!c) return std::nullopt;
        return std::move(*c);
    }();
    return parsed ? &*parsed : nullptr;
}

// Whether every argument lies in its range of the helper's contract entry.
bool det_arguments_in_their_box(std::string_view name, std::span<const Value> arguments) {
    const contract::Contract* c = det_library_contract();
    // Without the contract no box is known, so the approximations get no summary from
    // library_helper_in_its_box.
    if (!c) return false;
    for (const contract::EntryContract& entry : c->entries) {
        // The first entry with this name decides. A different number of arguments, an input
        // without a range or a value outside its range refuses the call, and so does a name with
        // no entry.
        if (entry.name != name) continue;
        if (entry.inputs.size() != arguments.size()) return false;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const contract::RangeContract* range = entry.inputs[i].range();
            if (!range || !arguments[i].within(range->min, range->max)) return false;
        }
        return true;
    }
    return false;
}

}  // namespace

// Does not test the contract's ranges, so only the conditions inside det_apply limit the
// arguments. Callers that need the ranges checked use library_helper_in_its_box.
std::optional<Value> library_helper_by_name(const shader_check::wgsl::Function& function, std::span<const Value> arguments,
                                            std::span<const std::optional<float>> argument_min_abs) {
    if (function.name.empty()) return std::nullopt;
    const auto rule = det_rule_named(function.name);
    if (!rule) return std::nullopt;
    return det_apply(*rule, arguments, argument_min_abs);
}

std::optional<Value> library_helper_in_its_box(const shader_check::wgsl::Function& function, std::span<const Value> arguments,
                                               std::span<const std::optional<float>> argument_min_abs) {
    if (function.name.empty()) return std::nullopt;
    const auto rule = det_rule_named(function.name);
    if (!rule) return std::nullopt;
    // The helpers that are plain arithmetic hold their rule anywhere; the
    // approximations (sin, exp, atan, normalize and the rest) were derived
    // and checked on the GPU for their contract's box only, and beyond it
    // the call is run from the helper's body.
    const bool arithmetic = *rule == Rule::Barrier || *rule == Rule::MatrixProduct || *rule == Rule::MulChain ||
                            *rule == Rule::Fma || *rule == Rule::Mix || *rule == Rule::Cross;
    // The short-circuit lets the arithmetic helpers through without a contract entry, while the
    // others need both their box and the conditions in det_apply.
    if (!arithmetic && !det_arguments_in_their_box(function.name, arguments)) return std::nullopt;
    return det_apply(*rule, arguments, argument_min_abs);
}

}  // namespace qv::shader_check::verify::ir::engine
