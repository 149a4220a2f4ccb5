/*
 * Computes interval results for whole operations on abstract values: division, cross product,
 * squared norm, distance, product chains, square roots, reciprocals, fma and mix. Composite
 * operands are split into lanes, each lane is bounded with interval arithmetic, and the results
 * are put together again. An empty optional means that no bound could be given, and one failing
 * lane fails the whole result. Division exists in two forms: divide_values bounds a direct
 * quotient, while vector_div_value multiplies by a bounded reciprocal.
 */
#include "shader_check/verify/transfer_functions.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "shader_check/verify/determinism_summary.hpp"
#include "shader_check/verify/evaluator_ops.hpp"
#include "shader_check/verify/ternary_lanes.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

using domain::Interval;
using value::Value;

// The range with its flags dropped: a side of the divisor built from finite
// bounds that the magnitude bound keeps away from zero.
Interval transfer_divisor_side(float lo, float hi) {
    Interval side;
    side.lo = lo;
    side.hi = hi;
    return side;
}

// Takes the hull of both quotients and the union of their flags. The hull can cover values neither
// side reaches: [-4, -2] and [1, 3] join to [-4, 3], which contains zero, so negative zero is
// admitted as well.
Interval transfer_join_quotients(const Interval& n, const Interval& p) {
    Interval r;
    r.lo = std::min(n.lo, p.lo);
    r.hi = std::max(n.hi, p.hi);
    r.may_nan = n.may_nan || p.may_nan;
    r.may_pos_inf = n.may_pos_inf || p.may_pos_inf;
    r.may_neg_inf = n.may_neg_inf || p.may_neg_inf;
    r.may_neg_zero = n.may_neg_zero || p.may_neg_zero || (r.lo <= 0.0f && 0.0f <= r.hi);
    return r;
}

// a / b of two float lanes. A trusted bound g says no value of b lies in
// (-g, g): the quotient is then that of the parts of b beyond the bound.
Interval transfer_divide_lane(const Interval& a, const Interval& b, std::optional<float> g) {
    // A missing, NaN, infinite, zero or negative bound is ignored, and the plain interval quotient
    // is used.
    const bool trusted = g && std::isfinite(*g) && *g > 0.0f;
    // The sides built below carry no flags, so a divisor that may be NaN or infinite has to take
    // the plain division or that possibility would be lost.
    if (!trusted || b.may_nan || b.may_pos_inf || b.may_neg_inf) return a.div(b);
    const float bound = *g;
    if (b.is_empty()) return Interval::full();
    // With b = [-2, 3] and g = 0.5 the divisor splits into [-2, -0.5] and [0.5, 3]. For a = 1 the
    // quotients are about [-2, -0.5] and [0.33, 2], joined to [-2, 2]. If b ends below the bound,
    // as [-2, 0.1] does, just the negative side remains.
    if (b.lo <= -bound) {
        const Interval negative = a.div(transfer_divisor_side(b.lo, std::min(b.hi, -bound)));
        if (b.hi < bound) return negative;
        return transfer_join_quotients(negative, a.div(transfer_divisor_side(bound, b.hi)));
    }
    // Wholly inside (-g, g): the bound contradicts the range.
    if (b.hi < bound) return Interval::full();
    // Here b starts above -g and reaches at least g, so just the positive side is left: [0.1, 4]
    // with g = 0.5 becomes [0.5, 4].
    return a.div(transfer_divisor_side(std::max(b.lo, bound), b.hi));
}

// Calls divide_values for each lane, so lanes that are composites themselves, such as matrix
// columns, are divided recursively under the same bound.
std::optional<std::vector<Value>> transfer_quotients(std::size_t count, std::optional<float> g,
                                                     const auto& dividend, const auto& divisor) {
    std::vector<Value> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto q = divide_values(dividend(i), divisor(i), g);
        if (!q) return std::nullopt;
        out.push_back(std::move(*q));
    }
    return out;
}

Value transfer_float(const Interval& x) { return Value::of_float(x); }

std::optional<Value> transfer_rcp_lanes(const std::vector<Interval>& lanes, std::optional<float> min_abs) {
    std::vector<Value> out;
    out.reserve(lanes.size());
    for (const Interval& lane : lanes) {
        const auto r = deterministic_rcp_interval(transfer_float(lane), min_abs);
        if (!r) return std::nullopt;
        out.push_back(transfer_float(*r));
    }
    return Value::of_composite(std::move(out));
}

bool transfer_finite_only(const Interval& x) { return !x.is_empty() && !x.has_non_finite_flag(); }

}  // namespace

// Accepts a composite by a float, two composites of equal lane count, a float by a composite, or
// two floats; a float operand is reused for each lane. The magnitude bound applies to every
// divisor lane alike.
std::optional<Value> divide_values(const Value& a, const Value& b, std::optional<float> divisor_magnitude) {
    const value::Composite* left = a.as_composite();
    const value::Composite* right = b.as_composite();
    const Interval* left_float = a.as_float();
    const Interval* right_float = b.as_float();
    std::optional<std::vector<Value>> lanes;
    if (left && right_float) {
        lanes = transfer_quotients(left->lanes.size(), divisor_magnitude,
                                   [&](std::size_t i) -> const Value& { return left->lanes[i]; },
                                   [&](std::size_t) -> const Value& { return b; });
    } else if (left && right) {
        if (left->lanes.size() != right->lanes.size()) return std::nullopt;
        lanes = transfer_quotients(left->lanes.size(), divisor_magnitude,
                                   [&](std::size_t i) -> const Value& { return left->lanes[i]; },
                                   [&](std::size_t i) -> const Value& { return right->lanes[i]; });
    } else if (left_float && right) {
        lanes = transfer_quotients(right->lanes.size(), divisor_magnitude,
                                   [&](std::size_t) -> const Value& { return a; },
                                   [&](std::size_t i) -> const Value& { return right->lanes[i]; });
    } else if (left_float && right_float) {
        return Value::of_float(transfer_divide_lane(*left_float, *right_float, divisor_magnitude));
    } else {
        return std::nullopt;
    }
    if (!lanes) return std::nullopt;
    return Value::of_composite(std::move(*lanes));
}

// Each lane is the difference of two separately bounded products, so a link between the operands
// is not seen: a vector crossed with itself, with lanes [0, 1], gives about [-1, 1] instead of 0.
std::optional<Value> cross_value(std::span<const Value> arguments) {
    if (arguments.size() < 2) return std::nullopt;
    const auto x = ops::float_lanes(arguments[0]);
    const auto y = ops::float_lanes(arguments[1]);
    if (!x || !y || x->size() != 3 || y->size() != 3) return std::nullopt;
    const auto& p = *x;
    const auto& q = *y;
    std::vector<Value> lanes;
    lanes.push_back(transfer_float(p[1].mul(q[2]).sub(p[2].mul(q[1]))));
    lanes.push_back(transfer_float(p[2].mul(q[0]).sub(p[0].mul(q[2]))));
    lanes.push_back(transfer_float(p[0].mul(q[1]).sub(p[1].mul(q[0]))));
    return Value::of_composite(std::move(lanes));
}

// Accepts a composite of plain float lanes; a scalar or a matrix gives no value. A composite
// without lanes gives zero.
std::optional<Value> squared_norm(const Value& v) {
    const value::Composite* c = v.as_composite();
    if (!c) return std::nullopt;
    Interval sum = Interval::zero();
    for (const Value& member : c->lanes) {
        const Interval* x = member.as_float();
        if (!x) return std::nullopt;
        sum = sum.add(x->square());
    }
    return transfer_float(sum);
}

std::optional<Value> distance_value(std::span<const Value> arguments) {
    if (arguments.size() < 2) return std::nullopt;
    const auto x = ops::float_lanes(arguments[0]);
    const auto y = ops::float_lanes(arguments[1]);
    if (!x || !y || x->size() != y->size()) return std::nullopt;
    Interval sum = Interval::zero();
    for (std::size_t i = 0; i < x->size(); ++i) sum = sum.add((*x)[i].sub((*y)[i]).square());
    // An infinite or NaN sum, for example after squares overflow, yields no value instead of a
    // root.
    if (!transfer_finite_only(sum)) return std::nullopt;
    const auto root = domain::sqrt_of_nonnegative_part(sum);
    if (!root) return std::nullopt;
    Interval r = *root;
    // Admits a zero result of either sign.
    r.may_neg_zero = true;
    return transfer_float(r);
}

// Multiplies from the left, (a * b) * c, because rounded products depend on grouping. A single
// argument comes back unchanged.
std::optional<Value> mul_chain_value(std::span<const Value> arguments) {
    if (arguments.empty()) return std::nullopt;
    Value product = arguments[0];
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        auto next = ops::multiply_values(product, arguments[i]);
        if (!next) return std::nullopt;
        product = std::move(*next);
    }
    return product;
}

std::optional<Value> sqrt_like_value(const Value& v) {
    const Interval* x = v.as_float();
    if (!x || !transfer_finite_only(*x)) return std::nullopt;
    const auto root = domain::sqrt_of_nonnegative_part(*x);
    if (!root) return std::nullopt;
    Interval r = *root;
    r.may_neg_zero = true;
    return transfer_float(r);
}

std::optional<Value> vector_rcp_value(std::span<const Value> arguments) {
    if (arguments.empty()) return std::nullopt;
    const auto lanes = ops::float_lanes(arguments[0]);
    if (!lanes) return std::nullopt;
    return transfer_rcp_lanes(*lanes, std::nullopt);
}

// Bounds a * (1 / b), which rounds twice, and not a direct quotient. argument_min_abs runs
// parallel to arguments, so index 1 is the divisor's magnitude bound.
std::optional<Value> vector_div_value(std::span<const Value> arguments,
                                      std::span<const std::optional<float>> argument_min_abs) {
    if (arguments.size() < 2) return std::nullopt;
    const Value& divisor = arguments[1];
    if (divisor.as_float()) {
        if (argument_min_abs.size() < 2) return std::nullopt;
        const auto r = deterministic_rcp_interval(divisor, argument_min_abs[1]);
        if (!r) return std::nullopt;
        return ops::multiply_values(arguments[0], transfer_float(*r));
    }
    if (!divisor.as_composite()) return std::nullopt;
    const auto lanes = ops::float_lanes(divisor);
    if (!lanes) return std::nullopt;
    // A divisor without lanes needs no magnitude bound, so this case comes before the size check;
    // multiply_values decides the outcome.
    if (lanes->empty()) return ops::multiply_values(arguments[0], Value::of_composite({}));
    if (argument_min_abs.size() < 2) return std::nullopt;
    const auto reciprocals = transfer_rcp_lanes(*lanes, argument_min_abs[1]);
    if (!reciprocals) return std::nullopt;
    return ops::multiply_values(arguments[0], *reciprocals);
}

std::optional<Value> fma_value(std::span<const Value> arguments) {
    if (arguments.size() < 3) return std::nullopt;
    return ops::binary3(ops::TernaryOp::Fma, arguments[0], arguments[1], arguments[2]);
}

std::optional<Value> mix_value(std::span<const Value> arguments) {
    if (arguments.size() < 3) return std::nullopt;
    return ops::binary3(ops::TernaryOp::Mix, arguments[0], arguments[1], arguments[2]);
}

// Compares bounds alone and does not consult the flags: for 0 to 1, [0.2, 1] passes and [0, 1.5]
// fails. A value without lanes passes, and one that does not split into float lanes fails.
bool lanes_within(const Value& v, float lo, float hi) {
    const auto lanes = ops::float_lanes(v);
    if (!lanes) return false;
    return std::all_of(lanes->begin(), lanes->end(), [&](const Interval& x) { return lo <= x.lo && x.hi <= hi; });
}

}  // namespace qv::shader_check::verify::ir::engine
