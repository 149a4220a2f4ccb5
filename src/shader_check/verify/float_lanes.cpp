// Float operators lane by lane: the interval rules of the domain, the atan2
// bound and the power rule.
#include <algorithm>
#include <array>
#include <span>
#include <cmath>
#include <limits>

#include "shader_check/verify/lane_traversal.hpp"

namespace qv::verify::ir::value {

namespace {

constexpr float kPiAbove = 3.14159274f;  // the single nearest pi, above it

// Any angle; an operand that may be NaN or infinite may give NaN on a GPU,
// so the bound carries that on instead of proving a finite result.
Interval atan2_bound(const Interval& y, const Interval& x) noexcept {
    Interval r{-kPiAbove, kPiAbove, false, false, false, true};
    r.may_nan = y.has_non_finite_flag() || x.has_non_finite_flag();
    return r;
}

double greatest_of(std::span<const double> values) noexcept {
    double r = -std::numeric_limits<double>::infinity();
    for (const double v : values)
        if (!std::isnan(v)) r = std::max(r, v);
    return r;
}
double least_of(std::span<const double> values) noexcept {
    double r = std::numeric_limits<double>::infinity();
    for (const double v : values)
        if (!std::isnan(v)) r = std::min(r, v);
    return r;
}

// The library's pow is not correctly rounded, so a power is moved one double
// outward unless it is exact: exponent 0, base 1, or an integer exponent of a
// power of two or, not negative, of an integer with a result exact in double.
bool exact_power(double b, double e, double p) noexcept {
    int exponent_bits = 0;
    const bool integral_e = std::trunc(e) == e;
    const bool power_of_two_b = b > 0.0 && std::frexp(b, &exponent_bits) == 0.5;
    // A square root whose square gives the base back exactly is exact too.
    const bool exact_root = e == 0.5 && std::isfinite(p) && std::fma(p, p, -b) == 0.0;
    return e == 0.0 || b == 1.0 || p == 0.0 || std::isinf(b) || exact_root ||
           (integral_e && (power_of_two_b || (std::trunc(b) == b && e >= 0.0 && std::fabs(p) <= 9007199254740992.0)));
}
double power_below(double b, double e) noexcept {
    const double p = std::pow(b, e);
    return exact_power(b, e, p) || std::isnan(p) ? p : std::nextafter(p, -HUGE_VAL);
}
double power_above(double b, double e) noexcept {
    const double p = std::pow(b, e);
    return exact_power(b, e, p) || std::isnan(p) ? p : std::nextafter(p, HUGE_VAL);
}

// base^exponent over the two ranges. A GPU may flush a subnormal base to
// zero, and a zero base to a non-positive power is infinite, so a base
// whose lowest value is subnormal counts as reaching zero.
Interval power(const Interval& base, const Interval& exponent) noexcept {
    const double b_lo = base.lo > 0.0f && base.lo < domain::kSmallestNormal ? 0.0 : base.lo;
    const double b_hi = base.hi;
    const double e_lo = exponent.lo;
    const double e_hi = exponent.hi;
    if (b_lo < 0.0) return Interval::full();
    if (b_lo == 0.0) {
        if (e_lo <= 0.0) return Interval::full();
        const double b = std::max(b_hi, static_cast<double>(domain::kSmallestNormal));
        const std::array<double, 2> powers{power_above(b, e_lo), power_above(b, e_hi)};
        return Interval::rounded_bounds(0.0, greatest_of(powers));
    }
    const std::array<double, 4> lows{power_below(b_lo, e_lo), power_below(b_lo, e_hi), power_below(b_hi, e_lo),
                                     power_below(b_hi, e_hi)};
    const std::array<double, 4> highs{power_above(b_lo, e_lo), power_above(b_lo, e_hi), power_above(b_hi, e_lo),
                                      power_above(b_hi, e_hi)};
    return Interval::rounded_bounds(least_of(lows), greatest_of(highs));
}

template <class LaneOp>
std::optional<Value> float_lanes(const Value& lhs, const Value& rhs, LaneOp op) {
    return lanes::combine<Interval>(lhs, rhs, [&](const Interval& a, const Interval& b) { return Value::of_float(op(a, b)); });
}

}  // namespace

std::optional<Value> Value::binary_float(FloatOp op, const Value& lhs, const Value& rhs) {
    switch (op) {
        case FloatOp::Add: return float_lanes(lhs, rhs, [](const Interval& a, const Interval& b) { return a.add(b); });
        case FloatOp::Sub: return float_lanes(lhs, rhs, [](const Interval& a, const Interval& b) { return a.sub(b); });
        case FloatOp::Mul: return float_lanes(lhs, rhs, [](const Interval& a, const Interval& b) { return a.mul(b); });
        case FloatOp::Min: return float_lanes(lhs, rhs, [](const Interval& a, const Interval& b) { return a.min(b); });
        case FloatOp::Max: return float_lanes(lhs, rhs, [](const Interval& a, const Interval& b) { return a.max(b); });
        case FloatOp::Atan2: return float_lanes(lhs, rhs, atan2_bound);
        case FloatOp::Pow: return float_lanes(lhs, rhs, power);
    }
    return std::nullopt;
}

}  // namespace qv::verify::ir::value
