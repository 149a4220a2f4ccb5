// The math built-ins the evaluator models. Most are lane-wise interval rules
// of the value layer; dot, cross, distance, length, normalize and reflect
// work on whole vectors; step and smoothstep have fixed ranges.
//
// The transcendental, rounding and fixed-range rules bound the function over
// a lane's finite range only, while sin, exp, floor and the rest give NaN or
// an infinity for a NaN or infinite argument. So a lane whose argument may be
// NaN or infinite gets the full interval from these rules: a possible NaN is
// never proved absent.
#include <initializer_list>
#include <vector>

#include "shader_check/verify/builtin_accuracy.hpp"
#include "shader_check/verify/evaluator_ops.hpp"
#include "shader_check/verify/lane_traversal.hpp"
#include "shader_check/verify/ternary_lanes.hpp"

namespace qv::shader_check::verify::ir::ops {

namespace {

using UnaryOp = Value::UnaryOp;
using shader_check::wgsl::MathFunction;

// One-operand rules that hold for any lane, flags included.
std::optional<UnaryOp> math_flag_aware_rule(MathFunction fun) {
    // Looked up before math_finite_range_rule, so a function listed here skips the flag check
    // there. A function belongs here only if its rule gives a right bound for a NaN or infinite
    // operand too.
    switch (fun) {
        case MathFunction::Abs: return UnaryOp::Abs;
        case MathFunction::Sign: return UnaryOp::Sign;
        case MathFunction::Sqrt: return UnaryOp::Sqrt;
        case MathFunction::InverseSqrt: return UnaryOp::InverseSqrt;
        case MathFunction::Saturate: return UnaryOp::Saturate;
        case MathFunction::Radians: return UnaryOp::Radians;
        case MathFunction::Degrees: return UnaryOp::Degrees;
        default: return std::nullopt;
    }
}

// One-operand rules over the finite range only.
std::optional<UnaryOp> math_finite_range_rule(MathFunction fun) {
    // Functions in neither table fall through to the switch in eval_math. Cosine and sine share
    // one rule, so its bound has to hold for both.
    switch (fun) {
        case MathFunction::Cos:
        case MathFunction::Sin: return UnaryOp::CosSin;
        case MathFunction::Tan: return UnaryOp::Tan;
        case MathFunction::Acos: return UnaryOp::Acos;
        case MathFunction::Asin: return UnaryOp::Asin;
        case MathFunction::Atan: return UnaryOp::Atan;
        case MathFunction::Exp: return UnaryOp::Exp;
        case MathFunction::Exp2: return UnaryOp::Exp2;
        case MathFunction::Log: return UnaryOp::Log;
        case MathFunction::Log2: return UnaryOp::Log2;
        case MathFunction::Floor: return UnaryOp::Floor;
        case MathFunction::Ceil: return UnaryOp::Ceil;
        case MathFunction::Round: return UnaryOp::Round;
        case MathFunction::Trunc: return UnaryOp::Trunc;
        case MathFunction::Fract: return UnaryOp::Fract;
        default: return std::nullopt;
    }
}

Value math_full_lane() { return Value::of_float(Interval::full()); }

// The two dereferences below rely on every op from math_finite_range_rule giving a single float
// for a single float operand. An op that can refuse such an operand must not be added to that
// table.
std::optional<Value> math_finite_range_unary(UnaryOp op, const Value& a) {
    return value::lanes::map<Interval>(a, [&](const Interval& x) {
        // This test has to come before the rule: the rule looks at the finite range alone and
        // would return a bound that leaves out the NaN.
        if (x.has_non_finite_flag()) return math_full_lane();
        return Value::of_float(*Value::unary_float(op, Value::of_float(x))->as_float());
    });
}

// One flagged operand is enough to widen the lane. With a base in [1, 2] and an exponent that may
// be NaN, pow gives the full interval for that lane, while the other lanes keep their bounds.
std::optional<Value> math_finite_range_binary(Value::FloatOp op, const Value& a, const Value& b) {
    return value::lanes::combine<Interval>(a, b, [&](const Interval& x, const Interval& y) {
        if (x.has_non_finite_flag() || y.has_non_finite_flag()) return math_full_lane();
        return *Value::binary_float(op, Value::of_float(x), Value::of_float(y));
    });
}

// step yields just 0.0 or 1.0. An interval can hold only the span of the two, so 0.5 counts as
// possible as well.
Interval math_unit_step_range() { return Interval{0.0f, 1.0f, false, false, false, true}; }

// step is exact; smoothstep's cubic may round a few units above 1.
Interval math_step_range(bool smooth) { return smooth ? domain::accurate_smoothstep_range() : math_unit_step_range(); }

// step(edge, x) and smoothstep(low, high, x): 0 to 1 in the shape of the
// second argument, lane by lane; a lane where any argument may be NaN or
// infinite may give NaN (smoothstep divides by high - low).
Value math_step_value(const Value& a, const std::optional<Value>& b, const std::optional<Value>& c) {
    // For smoothstep this is the high edge, not x, and it matters only in the fallback at the end.
    // The lane-wise paths build their shape from the traversal.
    const Value& shape = b ? *b : a;
    // The presence of c is what tells the two functions apart: eval_math passes none for step and
    // x for smoothstep.
    const Interval range = math_step_range(c.has_value());
    const auto lane_range = [&](std::initializer_list<const Interval*> lanes) {
        // Widens just the lane at hand. If only x.y may be NaN, the first lane of the result keeps
        // the 0 to 1 range and the second becomes full.
        for (const Interval* x : lanes)
            if (x->has_non_finite_flag()) return math_full_lane();
        return Value::of_float(range);
    };
    std::optional<Value> lanes;
    if (b && c)
        lanes = value::lanes::combine3<Interval>(a, *b, *c, [&](const Interval& x, const Interval& y, const Interval& z) {
            return lane_range({&x, &y, &z});
        });
    else if (b)
        lanes = value::lanes::combine<Interval>(a, *b, [&](const Interval& x, const Interval& y) { return lane_range({&x, &y}); });
    else
        lanes = value::lanes::map<Interval>(a, [&](const Interval& x) { return lane_range({&x}); });
    if (lanes) return std::move(*lanes);
    // Arguments that do not line up lane by lane: one verdict for all.
    const bool finite = a.finite_only() && (!b || b->finite_only()) && (!c || c->finite_only());
    // Coarser than the lane-wise paths: one lane that is not known finite, in any argument, makes
    // every lane of the result full.
    return shape_like_float(shape, finite ? range : Interval::full());
}

// Gives nothing when either operand has a lane that is not a float, or when domain::dot has no
// result for the pair.
std::optional<Interval> math_dot_of(const Value& a, const Value& b) {
    const auto x = float_lanes(a);
    const auto y = float_lanes(b);
    if (!x || !y) return std::nullopt;
    auto product = domain::dot(*x, *y);
    if (!product) return std::nullopt;
    return *product;
}

// A scalar counts as one lane, so the length of a float takes the same path, as the root of its
// square.
std::optional<Interval> math_length_of(const Value& v) {
    const auto lanes = float_lanes(v);
    if (!lanes) return std::nullopt;
    // sqrt is one over the inverse square root on some GPUs.
    return domain::sum_of_squares(*lanes).sqrt();
}

std::optional<Value> math_cross_of(const Value& a, const Value& b) {
    const auto x = float_lanes(a);
    const auto y = float_lanes(b);
    if (!x || !y || x->size() != 3 || y->size() != 3) return std::nullopt;
    const auto& p = *x;
    const auto& q = *y;
    std::vector<Value> lanes;
    // Each product is bounded on its own, so operands that share a value lose that link. For
    // cross(v, v) with all lanes in [0, 1], both products span [0, 1] and the difference spans at
    // least [-1, 1], though the true result is 0.
    lanes.push_back(Value::of_float(p[1].mul(q[2]).sub(p[2].mul(q[1]))));
    lanes.push_back(Value::of_float(p[2].mul(q[0]).sub(p[0].mul(q[2]))));
    lanes.push_back(Value::of_float(p[0].mul(q[1]).sub(p[1].mul(q[0]))));
    return Value::of_composite(std::move(lanes));
}

// reflect(i, n) = i - n * (2 * dot(n, i)).
std::optional<Value> math_reflect_of(const Value& i, const Value& n) {
    const auto d = math_dot_of(n, i);
    if (!d) return std::nullopt;
    // With i = (1, -1) and n = (0, 1) the dot product is -1 and s is -2. The scaled normal is then
    // (0, -2) and the result (1, 1).
    const Interval s = Interval{2.0f, 2.0f, false, false, false, false}.mul(*d);
    auto scaled = Value::binary_float(Value::FloatOp::Mul, n, Value::of_float(s));
    if (!scaled) return std::nullopt;
    return Value::binary_float(Value::FloatOp::Sub, i, *scaled);
}

}  // namespace

// The common gate of the whole-vector rules. A scalar gives one lane, and a composite without
// lanes gives an empty list rather than no result, so callers that need a lane must check the
// size.
std::optional<std::vector<Interval>> float_lanes(const Value& v) {
    if (const Interval* x = v.as_float()) return std::vector<Interval>{*x};
    const value::Composite* c = v.as_composite();
    if (!c) return std::nullopt;
    std::vector<Interval> lanes;
    lanes.reserve(c->lanes.size());
    for (const Value& lane : c->lanes) {
        const Interval* x = lane.as_float();
        // All or nothing: a single integer, opaque or nested composite lane rejects the whole
        // value, so no rule works on part of a vector.
        if (!x) return std::nullopt;
        lanes.push_back(*x);
    }
    return lanes;
}

// No result means that no rule applies, be it for an unmodelled function, a missing operand or an
// operand kind the rule cannot take. Evaluator::eval_math answers that with an alarm and the least
// precise value, so returning nothing is preferable to a doubtful bound.
std::optional<Value> eval_math(MathFunction fun, const Value& a, const std::optional<Value>& b,
                               const std::optional<Value>& c) {
    if (const auto rule = math_flag_aware_rule(fun)) return Value::unary_float(*rule, a);
    if (const auto rule = math_finite_range_rule(fun)) return math_finite_range_unary(*rule, a);
    switch (fun) {
        case MathFunction::Min:
        case MathFunction::Max: {
            if (!b) return std::nullopt;
            const bool is_min = fun == MathFunction::Min;
            // The float rule is tried first, and its lack of a result is what sends the operands
            // to the integer rule.
            if (auto r = Value::binary_float(is_min ? Value::FloatOp::Min : Value::FloatOp::Max, a, *b)) return r;
            return Value::binary_int(is_min ? Value::IntOp::Min : Value::IntOp::Max, a, *b);
        }
        case MathFunction::Clamp: {
            if (!b || !c) return std::nullopt;
            // Nothing is known here about the order of the two bounds. When the contract proves
            // low <= high, the evaluator uses ContractClamp instead and does not come this way.
            if (auto r = binary3(TernaryOp::CheckedClamp, a, *b, *c)) return r;
            return ternary_int(a, *b, *c);
        }
        case MathFunction::Mix:
            if (!b || !c) return std::nullopt;
            return binary3(TernaryOp::Mix, a, *b, *c);
        case MathFunction::Fma:
            if (!b || !c) return std::nullopt;
            return binary3(TernaryOp::Fma, a, *b, *c);
        case MathFunction::Atan2:
            if (!b) return std::nullopt;
            return math_finite_range_binary(Value::FloatOp::Atan2, a, *b);
        case MathFunction::Pow:
            if (!b) return std::nullopt;
            return math_finite_range_binary(Value::FloatOp::Pow, a, *b);
        case MathFunction::Step:
            if (!b) return std::nullopt;
            return math_step_value(a, b, std::nullopt);
        case MathFunction::SmoothStep:
            if (!b || !c) return std::nullopt;
            return math_step_value(a, b, c);
        case MathFunction::Dot: {
            if (!b) return std::nullopt;
            const auto d = math_dot_of(a, *b);
            if (!d) return std::nullopt;
            return Value::of_float(*d);
        }
        case MathFunction::Cross:
            if (!b) return std::nullopt;
            return math_cross_of(a, *b);
        case MathFunction::Distance: {
            if (!b) return std::nullopt;
            // Works for scalars and vectors alike. For (3, 0) and (0, 4) the difference is (3,
            // -4), its dot product with itself 25 and the distance 5.
            const auto difference = Value::binary_float(Value::FloatOp::Sub, a, *b);
            if (!difference) return std::nullopt;
            const auto squared = math_dot_of(*difference, *difference);
            if (!squared) return std::nullopt;
            return Value::of_float(squared->sqrt());
        }
        case MathFunction::Length: {
            const auto length = math_length_of(a);
            if (!length) return std::nullopt;
            return Value::of_float(*length);
        }
        case MathFunction::Normalize: {
            const auto length = math_length_of(a);
            if (!length) return std::nullopt;
            // The lane and the length are treated as unrelated, so the quotient can exceed 1. For
            // a vector with lanes [1, 2] and 0 the length is about [1, 2] and the first lane about
            // [0.5, 2], though the true value is 1. Evaluator::eval_math narrows this to the unit
            // range once the norm is proven large enough.
            return value::lanes::map<Interval>(a, [&](const Interval& x) { return Value::of_float(x.div(*length)); });
        }
        case MathFunction::Reflect:
            if (!b) return std::nullopt;
            return math_reflect_of(a, *b);
        default: return std::nullopt;
    }
}

// Unlike eval_math this always yields a value: an operand without a float rule becomes opaque.
Value derivative_value(const Value& v) {
    if (auto r = Value::unary_float(UnaryOp::DerivativeBound, v)) return std::move(*r);
    return Value::opaque();
}

// Keeps the nesting of the shape and replaces every leaf, whatever its kind, with the same float
// interval. Only the structure of the shape is read, never its ranges.
Value shape_like_float(const Value& shape, const Interval& interval) {
    if (const value::Composite* c = shape.as_composite()) {
        std::vector<Value> lanes;
        lanes.reserve(c->lanes.size());
        for (const Value& lane : c->lanes) lanes.push_back(shape_like_float(lane, interval));
        return Value::of_composite(std::move(lanes));
    }
    return Value::of_float(interval);
}

}  // namespace qv::shader_check::verify::ir::ops
