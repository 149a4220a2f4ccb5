#include "shader_check/verify/evaluator_ops.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "shader_check/verify/lane_traversal.hpp"
#include "shader_check/verify/ternary_lanes.hpp"

namespace qv::shader_check::verify::ir::ops {

namespace {

constexpr std::int64_t kI32Least = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Greatest = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kU32Greatest = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kNegativeZeroBits = 0x80000000;

bool is_matrix(const Value& v) {
    const value::Composite* c = v.as_composite();
    return c && std::any_of(c->lanes.begin(), c->lanes.end(), [](const Value& lane) { return lane.as_composite(); });
}

bool is_scalar(const Value& v) { return v.as_float() || v.as_int() || v.as_bool(); }

// Maps every scalar lane through `leaf`; a value that is neither a scalar
// nor a composite gives Opaque. Nesting is bounded by the value's type.
template <class Leaf>
Value map_scalars(const Value& v, const Leaf& leaf) {
    if (const value::Composite* c = v.as_composite()) {
        std::vector<Value> lanes;
        lanes.reserve(c->lanes.size());
        for (const Value& lane : c->lanes) lanes.push_back(map_scalars(lane, leaf));
        return Value::of_composite(std::move(lanes));
    }
    if (is_scalar(v)) return leaf(v);
    return Value::opaque();
}

Value whole_range_of(shader_check::wgsl::Scalar target) {
    switch (target.kind) {
        case shader_check::wgsl::ScalarKind::Float:
        case shader_check::wgsl::ScalarKind::AbstractFloat: return Value::of_float(Interval::full());
        case shader_check::wgsl::ScalarKind::Sint: return Value::of_int(kI32Least, kI32Greatest);
        case shader_check::wgsl::ScalarKind::Uint: return Value::of_int(0, kU32Greatest);
        case shader_check::wgsl::ScalarKind::Bool: return Value::of_bool(true, true);
        case shader_check::wgsl::ScalarKind::AbstractInt:
            return Value::of_int(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    }
    return Value::opaque();
}

// A float bound converted to an integer: clamped to [least, greatest] as
// doubles, truncated toward zero; a NaN bound gives 0.
std::int64_t float_bound_to_int(double x, double least, double greatest) {
    if (std::isnan(x)) return 0;
    return static_cast<std::int64_t>(std::trunc(std::clamp(x, least, greatest)));
}

// A float beyond the integer type converts to the type's nearest value that
// is also a float (2^31 - 128, 2^32 - 256), or saturates to the type's end
// on a device that does so: both lie in the result, nothing outside the type.
Value float_to_int(const Interval& x, bool is_signed) {
    const double least = is_signed ? -2147483648.0 : 0.0;
    const double greatest = is_signed ? 2147483520.0 : 4294967040.0;
    const std::int64_t saturated = is_signed ? kI32Greatest : kU32Greatest;
    // What a GPU gives for NaN is not specified: any value of the type.
    if (x.may_nan || (x.is_empty() && !x.may_pos_inf && !x.may_neg_inf))
        return is_signed ? Value::of_int(kI32Least, kI32Greatest) : Value::of_int(0, kU32Greatest);
    double lo = x.is_empty() ? HUGE_VAL : static_cast<double>(x.lo);
    double hi = x.is_empty() ? -HUGE_VAL : static_cast<double>(x.hi);
    if (x.may_neg_inf) lo = -HUGE_VAL, hi = std::max(hi, -HUGE_VAL);
    if (x.may_pos_inf) hi = HUGE_VAL, lo = std::min(lo, HUGE_VAL);
    const std::int64_t top = hi > greatest ? saturated : float_bound_to_int(hi, least, greatest);
    return Value::of_int(float_bound_to_int(lo, least, greatest), top);
}

// The floats whose bit patterns an unsigned range holds: one pattern is
// that float (NaN or an infinity only by its flag); a range of finite
// non-negative patterns is ordered like its floats; anything else may be
// any float.
Interval float_of_patterns(const value::IntRange& i) {
    constexpr std::int64_t kPositiveInfinityBits = 0x7F800000;
    if (i.lo == i.hi && i.lo >= 0 && i.lo <= kU32Greatest)
        return Interval::point(std::bit_cast<float>(static_cast<std::uint32_t>(i.lo)));
    if (i.lo >= 0 && i.hi < kPositiveInfinityBits) {
        Interval r = Interval::point(std::bit_cast<float>(static_cast<std::uint32_t>(i.lo)));
        r.hi = std::bit_cast<float>(static_cast<std::uint32_t>(i.hi));
        r.may_neg_zero = r.lo <= 0.0f;
        return r;
    }
    return Interval::full();
}

// A matrix (its columns) times a vector: row i accumulates column j's
// element i times lane j, in column order, as a dot product does.
std::optional<Value> matrix_times_vector(const Value& matrix, const Value& vector) {
    const value::Composite* columns = matrix.as_composite();
    const value::Composite* lanes = vector.as_composite();
    if (!columns || columns->lanes.empty() || !lanes || lanes->lanes.size() != columns->lanes.size())
        return std::nullopt;
    const value::Composite* first = columns->lanes.front().as_composite();
    if (!first) return std::nullopt;
    const std::size_t rows = first->lanes.size();
    std::vector<Interval> factors;
    for (const Value& lane : lanes->lanes) {
        const Interval* x = lane.as_float();
        if (!x) return std::nullopt;
        factors.push_back(*x);
    }
    std::vector<Value> result;
    result.reserve(rows);
    std::vector<Interval> row(columns->lanes.size());
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns->lanes.size(); ++j) {
            const value::Composite* column = columns->lanes[j].as_composite();
            if (!column || column->lanes.size() != rows) return std::nullopt;
            const Interval* entry = column->lanes[i].as_float();
            if (!entry) return std::nullopt;
            row[j] = *entry;
        }
        auto sum = domain::dot(row, factors);
        if (!sum) return std::nullopt;
        result.push_back(Value::of_float(*sum));
    }
    return Value::of_composite(std::move(result));
}

}  // namespace

Value convert_value(const Value& v, shader_check::wgsl::Scalar target) {
    const bool to_signed = target.kind == shader_check::wgsl::ScalarKind::Sint;
    const bool to_unsigned = target.kind == shader_check::wgsl::ScalarKind::Uint;
    const bool to_float = target.kind == shader_check::wgsl::ScalarKind::Float;
    return map_scalars(v, [&](const Value& lane) -> Value {
        if (const Interval* x = lane.as_float()) {
            if (to_signed || to_unsigned) return float_to_int(*x, to_signed);
            return lane;
        }
        if (const value::IntRange* i = lane.as_int()) {
            if (to_float)
                return Value::of_float(Interval::rounded_bounds(static_cast<double>(i->lo), static_cast<double>(i->hi)));
            // i32 <-> u32 keeps the bits: a range on the other side of the
            // sign bit lands anywhere in the target's range.
            if (to_unsigned && i->lo < 0) return Value::of_int(0, kU32Greatest);
            if (to_signed && i->hi > kI32Greatest) return Value::of_int(kI32Least, kI32Greatest);
            return lane;
        }
        if (const value::Truths* t = lane.as_bool()) {
            if (!to_float && !to_signed && !to_unsigned) return lane;
            const std::int64_t lo = t->can_false ? 0 : 1;
            const std::int64_t hi = t->can_true ? 1 : 0;
            if (lo > hi) return to_float ? Value::of_float(Interval::empty()) : Value::of_int(0, 1);
            if (to_float)
                return Value::of_float(Interval::rounded_bounds(static_cast<double>(lo), static_cast<double>(hi)));
            return Value::of_int(lo, hi);
        }
        return lane;
    });
}

Value bitcast_value(const Value& v, shader_check::wgsl::Scalar target) {
    const bool to_signed = target.kind == shader_check::wgsl::ScalarKind::Sint;
    const bool to_unsigned = target.kind == shader_check::wgsl::ScalarKind::Uint;
    const bool to_float = target.kind == shader_check::wgsl::ScalarKind::Float;
    return map_scalars(v, [&](const Value& lane) -> Value {
        if (const Interval* x = lane.as_float()) {
            // Non-negative finite floats order their bit patterns as their
            // values; anything else may be any pattern.
            if (to_unsigned && !x->is_empty() && x->lo >= 0.0f && !x->may_nan && !x->may_pos_inf && !x->may_neg_inf) {
                const std::int64_t lo = std::bit_cast<std::uint32_t>(std::fabs(x->lo));
                std::int64_t hi = std::bit_cast<std::uint32_t>(x->hi);
                // -0.0 is the pattern of the sign bit alone, above every
                // positive pattern.
                if (std::signbit(x->lo) || (x->may_neg_zero && x->lo == 0.0f)) hi = kNegativeZeroBits;
                return Value::of_int(lo, hi);
            }
            if (to_signed || to_unsigned) return whole_range_of(target);
            return lane;
        }
        if (const value::IntRange* i = lane.as_int()) {
            if (to_float) return Value::of_float(float_of_patterns(*i));
            // i32 <-> u32 keeps the bits, as a conversion between them does.
            if (to_unsigned && i->lo < 0) return Value::of_int(0, kU32Greatest);
            if (to_signed && i->hi > kI32Greatest) return Value::of_int(kI32Least, kI32Greatest);
            return lane;
        }
        return lane;
    });
}

Value eval_relational(shader_check::wgsl::RelationalFunction fun, const Value& v) {
    const Interval* x = v.as_float();
    if (!x) return Value::of_bool(true, true);
    const bool finite = !x->is_empty();
    const bool infinite = x->may_pos_inf || x->may_neg_inf;
    switch (fun) {
        // Each outcome is possible when some value the lane may hold gives it.
        case shader_check::wgsl::RelationalFunction::IsNan: return Value::of_bool(finite || infinite, x->may_nan);
        case shader_check::wgsl::RelationalFunction::IsInf: return Value::of_bool(finite || x->may_nan, infinite);
        default: return Value::of_bool(true, true);
    }
}

std::optional<Value> eval_int_binary(const Value& left, const Value& right, shader_check::wgsl::BinaryOperator op) {
    using shader_check::wgsl::BinaryOperator;
    const auto is_zero = [](const Value& v) {
        const value::IntRange* i = v.as_int();
        return i && i->lo == 0 && i->hi == 0;
    };
    if (op == BinaryOperator::ExclusiveOr || op == BinaryOperator::InclusiveOr) {
        if (is_zero(right)) return left;
        if (is_zero(left)) return right;
    }
    if (op == BinaryOperator::And && (is_zero(left) || is_zero(right))) return Value::of_int(0, 0);
    const value::IntRange* l = left.as_int();
    const value::IntRange* r = right.as_int();
    if (!l || !r || r->lo != r->hi) return std::nullopt;
    const std::int64_t a = l->lo, b = l->hi, c = r->lo;
    switch (op) {
        case BinaryOperator::Divide:
            // The one quotient that leaves i32 is defined as the dividend.
            if (c == 0 || (c == -1 && a <= kI32Least)) return std::nullopt;
            return Value::of_int(std::min(a / c, b / c), std::max(a / c, b / c));
        case BinaryOperator::Modulo:
            if (a < 0 || c <= 0) return std::nullopt;
            return Value::of_int(0, std::min(b, c - 1));
        case BinaryOperator::And:
            if (c < 0) return std::nullopt;
            // A negative x keeps every bit of c it shares: only c bounds it.
            return Value::of_int(0, a < 0 ? c : std::min(b, c));
        case BinaryOperator::ShiftRight:
            if (c < 0 || c >= 32) return std::nullopt;
            return Value::of_int(a >> c, b >> c);
        default: return std::nullopt;
    }
}

std::optional<Value> ternary_int(const Value& x, const Value& low, const Value& high) {
    const value::IntRange* xi = x.as_int();
    const value::IntRange* li = low.as_int();
    const value::IntRange* hi = high.as_int();
    if (xi && li && hi)
        return Value::of_int(std::min(std::max(xi->lo, li->lo), hi->lo), std::min(std::max(xi->hi, li->hi), hi->hi));
    const value::Composite* xc = x.as_composite();
    const value::Composite* lc = low.as_composite();
    const value::Composite* hc = high.as_composite();
    if (!xc || !lc || !hc || xc->lanes.size() != lc->lanes.size() || xc->lanes.size() != hc->lanes.size())
        return std::nullopt;
    std::vector<Value> lanes;
    lanes.reserve(xc->lanes.size());
    for (std::size_t i = 0; i < xc->lanes.size(); ++i) {
        const value::IntRange* a = xc->lanes[i].as_int();
        const value::IntRange* l = lc->lanes[i].as_int();
        const value::IntRange* h = hc->lanes[i].as_int();
        if (!a || !l || !h) return std::nullopt;
        lanes.push_back(Value::of_int(std::min(std::max(a->lo, l->lo), h->lo), std::min(std::max(a->hi, l->hi), h->hi)));
    }
    return Value::of_composite(std::move(lanes));
}

std::optional<Value> multiply_values(const Value& left, const Value& right) {
    // A matrix with a vector or another matrix is not a lane-wise product.
    if (!((is_matrix(left) && !is_scalar(right)) || (is_matrix(right) && !is_scalar(left))))
        return Value::binary_float(Value::FloatOp::Mul, left, right);
    const value::Composite* columns = right.as_composite();
    if (is_matrix(left) && is_matrix(right) && columns) {
        // Column j of the product is the left matrix times column j.
        std::vector<Value> product;
        product.reserve(columns->lanes.size());
        for (const Value& column : columns->lanes) {
            auto c = matrix_times_vector(left, column);
            if (!c) return std::nullopt;
            product.push_back(std::move(*c));
        }
        return Value::of_composite(std::move(product));
    }
    if (is_matrix(right) && columns) {
        // A row vector times a matrix: lane j is the dot product with column j.
        const auto v = float_lanes(left);
        if (!v) return std::nullopt;
        std::vector<Value> lanes;
        lanes.reserve(columns->lanes.size());
        for (const Value& column : columns->lanes) {
            const auto c = float_lanes(column);
            if (!c || c->size() != v->size()) return std::nullopt;
            auto sum = domain::dot(*v, *c);
            if (!sum) return std::nullopt;
            lanes.push_back(Value::of_float(*sum));
        }
        return Value::of_composite(std::move(lanes));
    }
    return matrix_times_vector(left, right);
}

}  // namespace qv::shader_check::verify::ir::ops

namespace qv::shader_check::verify::ir::engine {

namespace {

using domain::Interval;
using value::Value;
using shader_check::wgsl::BinaryOperator;

// The values a float lane may hold as a closed double range (infinities
// included when flagged) and whether it may be NaN.
struct FloatSpan {
    bool any = false;
    double lo = 0.0;
    double hi = 0.0;
    bool nan = false;
};

FloatSpan span_of(const Interval& x) {
    FloatSpan s;
    s.nan = x.may_nan;
    if (!x.is_empty()) {
        s.any = true;
        s.lo = x.lo;
        s.hi = x.hi;
    }
    const auto include = [&](double v) {
        if (!s.any) s.lo = s.hi = v;
        s.lo = std::min(s.lo, v);
        s.hi = std::max(s.hi, v);
        s.any = true;
    };
    if (x.may_pos_inf) include(HUGE_VAL);
    if (x.may_neg_inf) include(-HUGE_VAL);
    return s;
}

template <class T>
Value compare_ranges(T llo, T lhi, T rlo, T rhi, BinaryOperator op) {
    bool can_true = false;
    bool can_false = false;
    switch (op) {
        case BinaryOperator::Equal:
        case BinaryOperator::NotEqual: {
            const bool overlap = llo <= rhi && rlo <= lhi;
            const bool always_equal = llo == lhi && rlo == rhi && llo == rlo;
            can_true = overlap;
            can_false = !always_equal;
            if (op == BinaryOperator::NotEqual) std::swap(can_true, can_false);
            break;
        }
        case BinaryOperator::Less: can_true = llo < rhi, can_false = lhi >= rlo; break;
        case BinaryOperator::LessEqual: can_true = llo <= rhi, can_false = lhi > rlo; break;
        case BinaryOperator::Greater: can_true = lhi > rlo, can_false = llo <= rhi; break;
        case BinaryOperator::GreaterEqual: can_true = lhi >= rlo, can_false = llo < rhi; break;
        default: return Value::of_bool(true, true);
    }
    return Value::of_bool(can_false, can_true);
}

}  // namespace

Value compare_values(const Value& left, const Value& right, BinaryOperator op) {
    if (const auto* l = left.as_int())
        if (const auto* r = right.as_int()) return compare_ranges(l->lo, l->hi, r->lo, r->hi, op);
    if (const auto* l = left.as_float())
        if (const auto* r = right.as_float()) {
            const FloatSpan a = span_of(*l);
            const FloatSpan b = span_of(*r);
            bool can_false = false;
            bool can_true = false;
            if (a.any && b.any) {
                const value::Truths t = *compare_ranges(a.lo, a.hi, b.lo, b.hi, op).as_bool();
                can_false = t.can_false;
                can_true = t.can_true;
            }
            // Every comparison with NaN is false, except "not equal".
            if (a.nan || b.nan) (op == BinaryOperator::NotEqual ? can_true : can_false) = true;
            return Value::of_bool(can_false, can_true);
        }
    return Value::of_bool(true, true);
}

}  // namespace qv::shader_check::verify::ir::engine

namespace qv::shader_check::verify::ir::expr {

namespace {

using domain::Interval;
using value::Value;

// The lane within [0, maximum]: a sum of non-negative texel samples the
// budget bounds. When that leaves nothing, or a bound is not finite, the
// lane is kept as it is, which is always sound.
Interval capped_lane(const Interval& x, float maximum) {
    const float lo = std::isnan(x.lo) ? 0.0f : std::max(x.lo, 0.0f);
    const float hi = std::min(x.hi, maximum);
    if (!std::isfinite(maximum) || !std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return x;
    Interval r;
    r.lo = lo;
    r.hi = hi;
    r.may_neg_zero = r.contains_zero();
    return r;
}

// Only floats, nested in composites, are sums of samples.
bool holds_only_floats(const Value& v) {
    if (v.as_float()) return true;
    const value::Composite* c = v.as_composite();
    return c && std::all_of(c->lanes.begin(), c->lanes.end(), holds_only_floats);
}

Value cap_lanes(const Value& v, float maximum) {
    if (const Interval* x = v.as_float()) return Value::of_float(capped_lane(*x, maximum));
    if (const value::Composite* c = v.as_composite()) {
        std::vector<Value> lanes;
        lanes.reserve(c->lanes.size());
        for (const Value& lane : c->lanes) lanes.push_back(cap_lanes(lane, maximum));
        return Value::of_composite(std::move(lanes));
    }
    return v;
}

}  // namespace

Value cap_budget(const Value& v, const Relation& relation) {
    const auto* budget = std::get_if<relation::BudgetTerms>(&relation);
    if (!budget) return v;
    if (!holds_only_floats(v)) return v;
    return cap_lanes(v, std::bit_cast<float>(budget->maximum_bits));
}

bool is_uniform_one(const Value& v) {
    if (const Interval* x = v.as_float()) return x->lo == 1.0f && x->hi == 1.0f;
    if (const value::IntRange* i = v.as_int()) return i->lo == 1 && i->hi == 1;
    if (const value::Composite* c = v.as_composite())
        return !c->lanes.empty() && std::all_of(c->lanes.begin(), c->lanes.end(), is_uniform_one);
    return false;
}

std::optional<float> uniform_float_constant(const Value& v) {
    if (const Interval* x = v.as_float()) {
        if (x->lo == x->hi && !x->has_non_finite_flag()) return x->lo;
        return std::nullopt;
    }
    const value::Composite* c = v.as_composite();
    if (!c || c->lanes.empty()) return std::nullopt;
    const auto first = uniform_float_constant(c->lanes.front());
    if (!first) return std::nullopt;
    for (const Value& lane : c->lanes) {
        const auto each = uniform_float_constant(lane);
        if (!each || !(*each == *first)) return std::nullopt;
    }
    return first;
}

std::optional<Value> square_value(const Value& v) {
    return value::lanes::map<Interval>(v, [](const Interval& x) { return Value::of_float(x.square()); });
}

}  // namespace qv::shader_check::verify::ir::expr
