// Float operators lane by lane: the interval rules of the domain and the
// atan2 and power rules with the error a GPU may add.
#include <algorithm>
#include <array>
#include <span>
#include <cmath>
#include <limits>

#include "shader_check/verify/builtin_accuracy.hpp"
#include "shader_check/verify/lane_traversal.hpp"

namespace qv::shader_check::verify::ir::value {

namespace {

// Adapts an operator on two intervals to lanes::combine, which works on values: each result is
// wrapped by Value::of_float, and the optional that combine returns is passed on unchanged, so
// callers must handle an empty one.
template <class LaneOp>
std::optional<Value> float_lanes(const Value& lhs, const Value& rhs, LaneOp op) {
    return lanes::combine<Interval>(lhs, rhs, [&](const Interval& a, const Interval& b) { return Value::of_float(op(a, b)); });
}

}  // namespace

// The operands reach every rule as lhs, then rhs. That order matters for Sub, Atan2 and Pow, where
// swapping them changes the result.
std::optional<Value> Value::binary_float(FloatOp op, const Value& lhs, const Value& rhs) {
    switch (op) {
        case FloatOp::Add: return float_lanes(lhs, rhs, [](const Interval& a, const Interval& b) { return a.add(b); });
        case FloatOp::Sub: return float_lanes(lhs, rhs, [](const Interval& a, const Interval& b) { return a.sub(b); });
        case FloatOp::Mul: return float_lanes(lhs, rhs, [](const Interval& a, const Interval& b) { return a.mul(b); });
        case FloatOp::Min: return float_lanes(lhs, rhs, [](const Interval& a, const Interval& b) { return a.min(b); });
        case FloatOp::Max: return float_lanes(lhs, rhs, [](const Interval& a, const Interval& b) { return a.max(b); });
        case FloatOp::Atan2: return float_lanes(lhs, rhs, domain::accurate_atan2);
        case FloatOp::Pow: return float_lanes(lhs, rhs, domain::accurate_pow);
    }
    // Reached only when op matches none of the cases above; the caller then gets no value.
    return std::nullopt;
}

}  // namespace qv::shader_check::verify::ir::value
