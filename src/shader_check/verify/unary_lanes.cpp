// Float functions of one operand lane by lane. The transcendental and
// rounding rules bound the exact value of the function over the lane's
// finite range; what the function gives for a NaN or an infinity the lane
// may hold is added to that bound, so an unconstrained input never yields a
// result proved finite that a GPU computes as NaN (cos of infinity).
#include <cmath>
#include <cstdint>

#include "shader_check/verify/lane_traversal.hpp"

namespace qv::verify::ir::value {

namespace {

using UnaryOp = Value::UnaryOp;

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr float kRadiansFactor = 0.01745329238474369f;  // 0x3C8EFA35
constexpr float kDegreesFactor = 57.2957763671875f;     // 0x42652EE0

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

// The double-precision library is not correctly rounded: a result it gives
// is moved one double outward, except where the function's value is exact
// (a point such as exp(0) = 1 or log2(8) = 3, where the library is exact
// and the bound should stay on it).
double below(double library_value, bool exact) noexcept {
    return exact ? library_value : std::nextafter(library_value, -HUGE_VAL);
}
double above(double library_value, bool exact) noexcept {
    return exact ? library_value : std::nextafter(library_value, HUGE_VAL);
}
bool is_zero(float v) noexcept { return v == 0.0f; }
bool is_one(float v) noexcept { return v == 1.0f; }
bool is_integer(float v) noexcept { return std::trunc(v) == v; }
bool is_power_of_two(float v) noexcept {
    int e = 0;
    return v > 0.0f && std::frexp(v, &e) == 0.5f;
}
// Increasing functions: f(lo) below, f(hi) above.
template <double (*F)(double), bool (*Exact)(float)>
Interval increasing(const Interval& v) noexcept {
    return rounded(below(F(static_cast<double>(v.lo)), Exact(v.lo)), above(F(static_cast<double>(v.hi)), Exact(v.hi)));
}

Interval tan_bound(const Interval& x) noexcept {
    const double k = std::ceil((static_cast<double>(x.lo) - kHalfPi) / kPi);
    if (static_cast<double>(x.hi) >= k * kPi + kHalfPi) return Interval::full();
    return increasing<tan_of, is_zero>(x);
}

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

Interval scaled(const Interval& x_in, float factor) noexcept {
    const Interval x = x_in.is_empty() ? x_in : x_in.flush_subnormals();
    if (x.may_pos_inf || x.may_neg_inf) return Interval::full();
    const double lo = static_cast<double>(x.lo) * factor;
    const double hi = static_cast<double>(x.hi) * factor;
    const double candidates[] = {lo, hi, lo, hi};
    return domain::from_candidates(candidates, x.may_nan);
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
        case UnaryOp::CosSin:
            return with_non_finite_inputs(x, [](const Interval&) { return Interval{-1.0f, 1.0f, false, false, false, true}; },
                                          cos_of);
        case UnaryOp::Tan: return with_non_finite_inputs(x, tan_bound, tan_of);
        case UnaryOp::Acos:
            return with_non_finite_inputs(x, [](const Interval& v) {
                return v.lo >= -1.0f && v.hi <= 1.0f ? rounded(below(std::acos(static_cast<double>(v.hi)), is_one(v.hi)), above(std::acos(static_cast<double>(v.lo)), is_one(v.lo))) : Interval::full();
            }, acos_of);
        case UnaryOp::Asin:
            return with_non_finite_inputs(x, [](const Interval& v) {
                return v.lo >= -1.0f && v.hi <= 1.0f ? increasing<asin_of, is_zero>(v) : Interval::full();
            }, asin_of);
        case UnaryOp::Atan:
            return with_non_finite_inputs(x, [](const Interval& v) { return increasing<atan_of, is_zero>(v); },
                                          atan_of);
        case UnaryOp::Exp:
            return with_non_finite_inputs(x, [](const Interval& v) { return increasing<exp_of, is_zero>(v); },
                                          exp_of);
        case UnaryOp::Exp2:
            return with_non_finite_inputs(x, [](const Interval& v) { return increasing<exp2_of, is_integer>(v); },
                                          exp2_of);
        case UnaryOp::Log:
            return with_non_finite_inputs(x, [](const Interval& v) {
                return v.lo > 0.0f ? increasing<log_of, is_one>(v) : Interval::full();
            }, log_of);
        case UnaryOp::Log2:
            return with_non_finite_inputs(x, [](const Interval& v) {
                return v.lo > 0.0f ? increasing<log2_of, is_power_of_two>(v) : Interval::full();
            }, log2_of);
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
        case UnaryOp::Radians: return scaled(x, kRadiansFactor);
        case UnaryOp::Degrees: return scaled(x, kDegreesFactor);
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

}  // namespace qv::verify::ir::value
