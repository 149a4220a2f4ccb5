// Float functions of one operand lane by lane. The rounding rules bound
// the exact value of the function over the lane's finite range, the
// transcendental ones that value widened by the error a GPU may add; what the function gives for a NaN or an infinity the lane
// may hold is added to that bound, so an unconstrained input never yields a
// result proved finite that a GPU computes as NaN (cos of infinity).
#include <cmath>
#include <cstdint>

#include "shader_check/verify/builtin_accuracy.hpp"
#include "shader_check/verify/lane_traversal.hpp"

namespace qv::shader_check::verify::ir::value {

namespace {

using UnaryOp = Value::UnaryOp;

// The real constants degrees and radians multiply by; a device may hold
// either single next to each.
constexpr double kRadiansConstant = 0.017453292519943295;
constexpr double kDegreesConstant = 57.29577951308232;

double fract_of(double v) noexcept { return v - std::floor(v); }
double cos_of(double v) noexcept { return std::cos(v); }
double tan_of(double v) noexcept { return std::tan(v); }
double acos_of(double v) noexcept { return std::acos(v); }
double asin_of(double v) noexcept { return std::asin(v); }
double atan_of(double v) noexcept { return std::atan(v); }
double exp_of(double v) noexcept { return std::exp(v); }
double exp2_of(double v) noexcept { return std::exp2(v); }
double log_of(double v) noexcept { return std::log(v); }
double log2_of(double v) noexcept { return std::log2(v); }
double floor_of(double v) noexcept { return std::floor(v); }
double ceil_of(double v) noexcept { return std::ceil(v); }
double round_of(double v) noexcept { return std::round(v); }
double trunc_of(double v) noexcept { return std::trunc(v); }

Interval rounded(double lo, double hi) noexcept { return Interval::rounded_bounds(lo, hi); }

// Halfway cases to the even neighbour, without the rounding mode.
float round_half_even(float x) noexcept {
    const float t = std::trunc(x);
    if (std::fabs(x - t) != 0.5f) return std::round(x);
    return std::fmod(t, 2.0f) == 0.0f ? t : t + std::copysign(1.0f, x);
}

// Integer-valued results: exact, no rounding step needed.
Interval integral_bounds(float a, float b) noexcept {
    if (b > domain::kLargestFinite || a < -domain::kLargestFinite || b < a) return Interval::full();
    return Interval{a, b, false, false, false, a <= 0.0f && 0.0f <= b};
}

Interval trunc_bound(const Interval& x) noexcept {
    const float a = std::fmin(std::trunc(x.lo), 0.0f);
    const float b = std::fmax(std::trunc(x.hi), 0.0f);
    if (a < -domain::kLargestFinite || b > domain::kLargestFinite || b < a) return Interval::full();
    return Interval{a, b, false, false, false, true};
}

Interval offset_quotient(const Interval& x, float k) noexcept {
    if (!(std::isfinite(k) && k > 0.0f) || x.is_empty() || x.lo < 0.0f || x.has_non_finite_flag())
        return Interval::full();
    const double lower = x.lo / (static_cast<double>(k) + x.lo);
    const double upper = x.hi / (static_cast<double>(k) + x.hi);
    if (upper > domain::kLargestFiniteAsDouble || lower < -domain::kLargestFiniteAsDouble || upper < lower)
        return Interval::full();
    return domain::expand_ulps(rounded(lower, upper));
}

Interval derivative_bound(const Interval& x) noexcept {
    if (x.is_empty() || x.has_non_finite_flag()) return Interval::full();
    const double w = static_cast<double>(x.hi) - x.lo;
    return rounded(-2.0 * w, 2.0 * w);
}

// A lane whose capped range would be empty keeps what it had: the budget
// then proves nothing about it, and the lane's own range still holds.
Interval budget_cap(const Interval& x, float c) noexcept {
    const float lo = std::fmax(x.lo, 0.0f);
    const float hi = std::isnan(c) ? x.hi : std::fmin(x.hi, c);
    if (x.is_empty() || !(std::isfinite(lo) && std::isfinite(hi) && lo <= hi)) return x;
    return Interval{lo, hi, false, false, false, lo <= 0.0f && 0.0f <= hi};
}

// The rule over the finite range, joined with the function's values at the
// NaN and infinities the lane may hold.
template <class FiniteRule>
Interval with_non_finite_inputs(const Interval& x, FiniteRule rule, double (*f)(double)) noexcept {
    Interval r = rule(x);
    r.may_nan = r.may_nan || x.may_nan;
    const auto add = [&](double at) {
        const double v = f(at);
        if (std::isnan(v)) r.may_nan = true;
        else if (v == HUGE_VAL) r.may_pos_inf = true;
        else if (v == -HUGE_VAL) r.may_neg_inf = true;
        else r = r.join(rounded(v, v));
    };
    if (x.may_pos_inf) add(HUGE_VAL);
    if (x.may_neg_inf) add(-HUGE_VAL);
    return r;
}

Interval apply(UnaryOp op, const Interval& x, float c) noexcept {
    switch (op) {
        case UnaryOp::Abs: return x.abs();
        case UnaryOp::Sign: return x.sign();
        case UnaryOp::Sqrt: return x.sqrt();
        case UnaryOp::InverseSqrt: return x.inverse_sqrt();
        case UnaryOp::Negate: return x.negate();
        case UnaryOp::Saturate: return x.max(Interval::zero()).min(Interval::unit());
        case UnaryOp::CosSin: return with_non_finite_inputs(x, domain::accurate_sin_cos, cos_of);
        case UnaryOp::Tan: return with_non_finite_inputs(x, domain::accurate_tan, tan_of);
        case UnaryOp::Acos: return with_non_finite_inputs(x, domain::accurate_acos, acos_of);
        case UnaryOp::Asin: return with_non_finite_inputs(x, domain::accurate_asin, asin_of);
        case UnaryOp::Atan: return with_non_finite_inputs(x, domain::accurate_atan, atan_of);
        case UnaryOp::Exp:
            return with_non_finite_inputs(x, [](const Interval& v) { return domain::accurate_exp(v, false); }, exp_of);
        case UnaryOp::Exp2:
            return with_non_finite_inputs(x, [](const Interval& v) { return domain::accurate_exp(v, true); }, exp2_of);
        case UnaryOp::Log:
            return with_non_finite_inputs(x, [](const Interval& v) { return domain::accurate_log(v, false); }, log_of);
        case UnaryOp::Log2:
            return with_non_finite_inputs(x, [](const Interval& v) { return domain::accurate_log(v, true); }, log2_of);
        case UnaryOp::Floor:
            return with_non_finite_inputs(x, [](const Interval& v) { return integral_bounds(std::floor(v.lo), std::floor(v.hi)); },
                                          floor_of);
        case UnaryOp::Ceil:
            return with_non_finite_inputs(x, [](const Interval& v) { return integral_bounds(std::ceil(v.lo), std::ceil(v.hi)); },
                                          ceil_of);
        case UnaryOp::Round:
            return with_non_finite_inputs(x, [](const Interval& v) {
                return integral_bounds(round_half_even(v.lo), round_half_even(v.hi));
            }, round_of);
        case UnaryOp::Trunc: return with_non_finite_inputs(x, trunc_bound, trunc_of);
        case UnaryOp::Fract:
            return with_non_finite_inputs(x, [](const Interval&) { return Interval{0.0f, 1.0f, false, false, false, true}; },
                                          fract_of);
        case UnaryOp::Radians: return domain::accurate_scale(x, kRadiansConstant);
        case UnaryOp::Degrees: return domain::accurate_scale(x, kDegreesConstant);
        case UnaryOp::AbsWithMinimum: return x.max(Interval::point(c));
        case UnaryOp::OffsetQuotient: return offset_quotient(x, c);
        case UnaryOp::ClampAtZero: return x.max(Interval::zero());
        case UnaryOp::DerivativeBound: return derivative_bound(x);
        case UnaryOp::BudgetCap: return budget_cap(x, c);
    }
    return Interval::full();
}

}  // namespace

std::optional<Value> Value::unary_float(UnaryOp op, const Value& operand, float constant) {
    return lanes::map<Interval>(operand, [&](const Interval& x) { return Value::of_float(apply(op, x, constant)); });
}

}  // namespace qv::shader_check::verify::ir::value
