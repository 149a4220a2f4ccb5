/*
 * Bounds three-operand float builtins by applying one interval function to each triple of matching
 * lanes. binary3 picks that function from the operation, ternary_lanes wraps its result as a float
 * value, and the shared lane traversal pairs the operands and rebuilds the shape.
 */
#include "shader_check/verify/ternary_lanes.hpp"

#include "shader_check/verify/builtin_accuracy.hpp"
#include "shader_check/verify/lane_traversal.hpp"

namespace qv::shader_check::verify::ir::ops {

namespace {

using value::Interval;
using value::Value;

// The upper limit is applied last, so it wins if the limits cross: e = 0, low = 3, high = 2 gives
// 3, then 2.
Interval clamp_between(const Interval& e, const Interval& low, const Interval& high) noexcept {
    return e.max(low).min(high);
}

// The middle comparison demands that the largest low not exceed the smallest high: low = [0, 1]
// with high = [0.5, 2] fails and gives the full interval. The outer two reject inverted or NaN
// bounds.
Interval checked_clamp(const Interval& e, const Interval& low, const Interval& high) noexcept {
    const bool ordered = low.lo <= low.hi && low.hi <= high.lo && high.lo <= high.hi;
    return ordered ? clamp_between(e, low, high) : Interval::full();
}

template <class LaneOp>
std::optional<Value> ternary_lanes(const Value& x, const Value& y, const Value& z, LaneOp op) {
    return value::lanes::combine3<Interval>(
        x, y, z, [&](const Interval& a, const Interval& b, const Interval& c) { return Value::of_float(op(a, b, c)); });
}

}  // namespace

std::optional<Value> binary3(TernaryOp op, const Value& x, const Value& y, const Value& z) {
    switch (op) {
        case TernaryOp::CheckedClamp: return ternary_lanes(x, y, z, checked_clamp);
        case TernaryOp::ContractClamp: return ternary_lanes(x, y, z, clamp_between);
        case TernaryOp::Mix:
            return ternary_lanes(x, y, z, [](const Interval& a, const Interval& b, const Interval& t) {
                return domain::accurate_mix(a, b, t);
            });
        case TernaryOp::Fma:
            return ternary_lanes(x, y, z, [](const Interval& a, const Interval& b, const Interval& c) { return a.fma(b, c); });
        // The first operand's interval is ignored and the unit interval used instead, though its
        // shape still takes part in the lane pairing.
        case TernaryOp::UnitLerp:
            return ternary_lanes(x, y, z, [](const Interval&, const Interval& e, const Interval& t) {
                return Interval::unit().mix(e, t);
            });
    }
    return std::nullopt;
}

}  // namespace qv::shader_check::verify::ir::ops
