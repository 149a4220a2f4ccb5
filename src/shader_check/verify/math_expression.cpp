// Math built-in expressions: the modelled built-ins through the value
// operations, a clamp whose bounds the contract orders through the plain
// min-max, the image-index, norm and budget facts later proofs read, and
// the alarms of unmodelled built-ins and of results that may be NaN or
// infinite.
#include <algorithm>
#include <bit>
#include <optional>
#include <utility>
#include <string>

#include "shader_check/verify/evaluator_ops.hpp"
#include "shader_check/verify/evaluator_site.hpp"
#include "shader_check/verify/ternary_lanes.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

using shader_check::wgsl::MathFunction;

bool carries_upper_index(const Relation* relation) {
    return relation && (std::holds_alternative<relation::ImageUpperIndex>(*relation) ||
                        std::holds_alternative<relation::ImageUpperIndexAxis>(*relation));
}

// The single-precision values nearest -1.001 and 1.001.
const float kUnitBoundLow = std::bit_cast<float>(0xBF8020C5u);
const float kUnitBoundHigh = std::bit_cast<float>(0x3F8020C5u);

// normalize(e) is e / sqrt(dot(e, e)) to within the accuracy of those
// steps, so its lanes lie in the unit range only while the dot product is a
// normal float: below, the squares flush or lose their precision and the
// quotient is any size, infinite, or NaN (0 / 0); above, the sum overflows.
// A squared norm from 2^-100 keeps what flushed lanes lose under 2^-24 of it.
constexpr double kLeastSafeSquaredNorm = 0x1p-100;
constexpr double kGreatestSafeSquaredNorm = 0x1p126;

// The exact bounds of dot(e, e) over the lanes' ranges, when every lane is
// a finite float range.
std::optional<std::pair<double, double>> squared_norm_bounds(const Value& e) {
    const auto lanes = ops::float_lanes(e);
    if (!lanes || lanes->empty()) return std::nullopt;
    double least = 0.0;
    double greatest = 0.0;
    for (const domain::Interval& x : *lanes) {
        if (x.is_empty() || x.has_non_finite_flag()) return std::nullopt;
        const double lo = x.lo;
        const double hi = x.hi;
        if (!x.contains_zero()) least += std::min(lo * lo, hi * hi);
        greatest += std::max(lo * lo, hi * hi);
    }
    return std::pair{least, greatest};
}

// Whether normalize(e) stays in the unit range: the dot product is known
// normal from the lanes' ranges, or from a least norm the contract or a
// test gives together with the lanes' greatest.
bool normalize_stays_unit(const Value& e, std::optional<float> norm_minimum) {
    const auto bounds = squared_norm_bounds(e);
    if (!bounds || bounds->second > kGreatestSafeSquaredNorm) return false;
    if (bounds->first >= kLeastSafeSquaredNorm) return true;
    if (!norm_minimum) return false;
    const double least = *norm_minimum;
    return least * least >= kLeastSafeSquaredNorm;
}

}  // namespace

Result<Value, InternalError> Evaluator::eval_math(const Site& site, Frame& frame) {
    const shader_check::wgsl::Expression& e = *site.expression;
    const shader_check::wgsl::Function& function = *site.function;
    const MathFunction f = e.math;
    const auto operand = [&](std::size_t i) -> std::optional<shader_check::wgsl::ExpressionHandle> {
        if (i < e.operands.size() && e.operands[i] != shader_check::wgsl::kNoExpression) return e.operands[i];
        return std::nullopt;
    };
    const auto x = operand(0);
    const auto y = operand(1);
    const auto z = operand(2);
    if (!x) return unexpected(InternalError{"math expression without an argument"});
    auto a = eval_expr(site.ref, frame, *x);
    if (!a) return a;
    std::optional<Value> b;
    std::optional<Value> c;
    if (y) {
        auto v = eval_expr(site.ref, frame, *y);
        if (!v) return v;
        b = std::move(*v);
    }
    if (z) {
        auto v = eval_expr(site.ref, frame, *z);
        if (!v) return v;
        c = std::move(*v);
    }
    const auto record = [&](Relation relation) { frame.expr_relations.insert_or_assign(site.handle, std::move(relation)); };

    std::optional<Relation> kept;
    if (f == MathFunction::Floor || f == MathFunction::Round || f == MathFunction::Trunc) {
        if (const Relation* relation = expression_relation(frame, *x); carries_upper_index(relation)) kept = *relation;
    } else if (f == MathFunction::Max) {
        if (b && b->within(0.0f, 0.0f)) {
            if (const Relation* relation = expression_relation(frame, *x); carries_upper_index(relation)) kept = *relation;
        } else if (a->within(0.0f, 0.0f) && y) {
            if (const Relation* relation = expression_relation(frame, *y); carries_upper_index(relation)) kept = *relation;
        }
    }
    std::optional<Relation> clamped;
    if (f == MathFunction::Clamp && b && b->within(0.0f, 0.0f) && z) {
        if (const Relation* relation = expression_relation(frame, *z)) {
            if (const auto* upper = std::get_if<relation::ImageUpperIndex>(relation))
                clamped = relation::InImage{upper->texture};
            else if (const auto* axis = std::get_if<relation::ImageUpperIndexAxis>(relation); axis && axis->axis < 8)
                clamped = relation::InImageAxes{axis->texture, static_cast<std::uint8_t>(1u << axis->axis)};
        }
    }

    std::optional<Value> v;
    bool ordered_clamp = false;
    if (f == MathFunction::Clamp && y && z) {
        const auto low = place_of_expr(function, *y);
        const auto high = place_of_expr(function, *z);
        const auto low_name = low ? place_name(function, *low) : std::nullopt;
        const auto high_name = high ? place_name(function, *high) : std::nullopt;
        if (low_name && high_name)
            for (const contract::InvariantContract& invariant : contract->invariants)
                if (const auto* ge = std::get_if<contract::InvariantContract::DifferenceGe>(&invariant.form))
                    if (ge->a == *high_name && ge->b == *low_name && ge->bound >= 0.0f) {
                        ordered_clamp = true;
                        break;
                    }
    }
    if (ordered_clamp)
        v = ops::binary3(ops::TernaryOp::ContractClamp, *a, *b, *c);
    else
        v = ops::eval_math(f, *a, b, c);
    if (!v) {
        alarm_at(site, alarm_kind::kUnsupportedIr,
                 "unsupported math function " + std::string(shader_check::wgsl::math_function_info(f).ir_name));
        auto whole = least_precise(site);
        if (!whole) return whole;
        v = std::move(*whole);
    }

    if (auto budget = budget_math_relation(frame, f, *x, y)) {
        v = expr::cap_budget(*v, *budget);
        record(*budget);
    }
    if (kept) record(std::move(*kept));
    if (f == MathFunction::Abs)
        if (const auto minimum = abs_min_for_expr(site.ref, frame, *x))
            if (auto raised = Value::unary_float(Value::UnaryOp::AbsWithMinimum, *v, *minimum)) v = std::move(*raised);
    if (f == MathFunction::Normalize) {
        const auto norm_minimum = norm_min_for_expr(site.ref, frame, *x);
        if (normalize_stays_unit(*a, norm_minimum))
            if (!(v->finite_only() && v->within(kUnitBoundLow, kUnitBoundHigh))) {
                domain::Interval unit_range;
                unit_range.lo = kUnitBoundLow;
                unit_range.hi = kUnitBoundHigh;
                unit_range.may_neg_zero = true;
                v = ops::shape_like_float(*a, unit_range);
                record(relation::NonZeroNorm{});
            }
    }
    if (f == MathFunction::Length) {
        if (const auto place = place_of_expr(function, *x))
            record(relation::NormOf{*place});
        else
            record(relation::NormOfExpr{*x});
    }
    if (clamped) record(std::move(*clamped));
    if (!v->finite_only())
        alarm_at(site, alarm_kind::kPossibleNanOrInf, "math result may be NaN or infinity: " + v->render());
    return std::move(*v);
}

}  // namespace qv::shader_check::verify::ir::engine
