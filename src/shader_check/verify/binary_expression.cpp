// Binary operator expressions: the correlated forms first, then the lane
// operators; the relations that later proofs read (offsets, differences,
// image upper indices, budget terms) are recorded on the way, and a result
// that may be NaN or infinite raises its alarm.
#include <limits>
#include <vector>

#include "shader_check/verify/evaluator_ops.hpp"
#include "shader_check/verify/evaluator_site.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

using shader_check::wgsl::BinaryOperator;

// Covers both forms, the upper index of all axes and that of a single one; eval_binary uses it to
// pick the relations that survive scaling.
bool is_upper_index(const Relation& relation) {
    return std::holds_alternative<relation::ImageUpperIndex>(relation) ||
           std::holds_alternative<relation::ImageUpperIndexAxis>(relation);
}

// The scalar of a scalar or vector type.
std::optional<shader_check::wgsl::Scalar> element_scalar(const shader_check::wgsl::Module& module, shader_check::wgsl::TypeHandle type) {
    // An unknown type or one that is neither scalar nor vector gives nothing, and integer_result
    // then leaves the range as computed.
    if (type >= module.types.size()) return std::nullopt;
    const shader_check::wgsl::Type& t = module.types[type];
    if (t.kind == shader_check::wgsl::TypeKind::Scalar || t.kind == shader_check::wgsl::TypeKind::Vector) return t.scalar;
    return std::nullopt;
}

}  // namespace

// Brings an integer range back into its 32-bit type. Once one end leaves the type, wrapped values
// may lie at either end of it, so the whole type range is the answer. For u32, [0, 5] minus 1 is
// [-1, 4]; 0 - 1 wraps to 4294967295 while 5 - 1 stays 4, hence [0, 4294967295]. Ranges that fit
// stay exact.
Value wrap_to_type(Value v, shader_check::wgsl::Scalar scalar) {
    std::int64_t least = 0;
    std::int64_t greatest = 0;
    if (scalar.kind == shader_check::wgsl::ScalarKind::Uint) {
        greatest = std::numeric_limits<std::uint32_t>::max();
    } else if (scalar.kind == shader_check::wgsl::ScalarKind::Sint) {
        least = std::numeric_limits<std::int32_t>::min();
        greatest = std::numeric_limits<std::int32_t>::max();
    } else {
        // Scalars other than these two integer kinds do not wrap this way and pass unchanged.
        return v;
    }
    const auto wrap_lane = [&](Value& lane) {
        if (const value::IntRange* r = lane.as_int(); r && (r->lo < least || r->hi > greatest))
            lane = Value::of_int(least, greatest);
    };
    // Each lane is judged alone, so one that overflows does not widen its neighbours. A lane with
    // no integer range is left as it is.
    if (value::Composite* lanes = v.as_composite())
        for (Value& lane : lanes->lanes) wrap_lane(lane);
    else
        wrap_lane(v);
    return v;
}

// Evaluates both operands, then lets the operator's case fill an optional value, trying the more
// precise forms first. Operand errors are returned at once, the left one first. Relations are
// looked up in the frame by expression, so the operands have to be evaluated before their
// relations are asked for.
Result<Value, InternalError> Evaluator::eval_binary(const Site& site, Frame& frame) {
    const shader_check::wgsl::Expression& e = *site.expression;
    const shader_check::wgsl::Function& function = *site.function;
    if (e.operands.size() != 2) return unexpected(InternalError{"binary expression without two operands"});
    const shader_check::wgsl::ExpressionHandle left = e.operands[0];
    const shader_check::wgsl::ExpressionHandle right = e.operands[1];
    auto l = eval_expr(site.ref, frame, left);
    if (!l) return l;
    auto r = eval_expr(site.ref, frame, right);
    if (!r) return r;
    // An expression holds one relation, and a later record replaces an earlier one. The order is
    // therefore a ranking: what a case records gives way to the budget, and the budget to a kept
    // upper index.
    const auto record = [&](Relation relation) { frame.expr_relations.insert_or_assign(site.handle, std::move(relation)); };

    const std::optional<relation::BudgetTerms> budget = budget_binary_relation(frame, e.binary, left, right, *l, *r);
    std::optional<Relation> kept;
    if (e.binary == BinaryOperator::Multiply) {
        // Scaling an upper index by a weight in [0, 1] cannot take it past that index: with 256
        // texels, 255 * 0.5 = 127.5 is still at most 255. Each operand is paired with the other as
        // its weight. The first one that has both a unit weight and a relation ends the search,
        // even if that relation is not an upper index.
        for (const auto& [expression, weight] : {std::pair{left, &*r}, std::pair{right, &*l}}) {
            if (!weight->within(0.0f, 1.0f)) continue;
            const Relation* relation = expression_relation(frame, expression);
            if (!relation) continue;
            if (is_upper_index(*relation)) kept = *relation;
            break;
        }
    }
    // Integer arithmetic is computed first and wrapped to the expression's own type afterwards. It
    // gives nothing if the operands have no integer form, and skips the wrap if the type is not
    // known.
    const auto integer_result = [&](Value::IntOp op) -> std::optional<Value> {
        auto v = Value::binary_int(op, *l, *r);
        if (!v) return v;
        const std::vector<shader_check::wgsl::TypeHandle>& types = function.expression_types;
        if (site.handle < types.size())
            if (const auto scalar = element_scalar(*module, types[site.handle])) return wrap_to_type(std::move(*v), *scalar);
        return v;
    };

    // Plain range arithmetic treats the operands as independent: for x in [0, 1], x + (1 - x)
    // comes out as [0, 2] although it is 1. Forms that see the shared term are therefore tried
    // before it.
    std::optional<Value> v;
    switch (e.binary) {
        case BinaryOperator::Add:
            if (auto offset = offset_relation(function, left, right, *l, *r)) record(std::move(*offset));
            v = correlated_unit_lerp(function, frame, left, right);
            if (!v) v = Value::binary_float(Value::FloatOp::Add, *l, *r);
            if (!v) v = integer_result(Value::IntOp::Add);
            break;
        case BinaryOperator::Subtract: {
            const auto minuend = place_of_expr(function, left);
            const auto subtrahend = place_of_expr(function, right);
            if (minuend && subtrahend) record(relation::Difference{*minuend, *subtrahend});
            // Size minus one is the last valid index: 256 texels give 255. The relation is carried
            // over for the whole size or for one axis, and replaces a difference recorded just
            // above.
            if (expr::is_uniform_one(*r))
                if (const Relation* relation = expression_relation(frame, left)) {
                    if (const auto* dims = std::get_if<relation::ImageDimensions>(relation))
                        record(relation::ImageUpperIndex{dims->texture});
                    else if (const auto* dim = std::get_if<relation::ImageDimension>(relation))
                        record(relation::ImageUpperIndexAxis{dim->texture, dim->axis});
                }
            v = Value::binary_float(Value::FloatOp::Sub, *l, *r);
            if (!v) v = integer_result(Value::IntOp::Sub);
            break;
        }
        case BinaryOperator::Multiply: {
            // Value and relation are independent: a relation is recorded even if no product was
            // found and the plain multiplications below supply the value.
            auto [product, relation] = correlated_multiply(function, frame, left, right, *l, *r);
            if (relation) record(std::move(*relation));
            v = std::move(product);
            if (!v) v = ops::multiply_values(*l, *r);
            if (!v) v = integer_result(Value::IntOp::Mul);
            break;
        }
        case BinaryOperator::Divide:
            v = correlated_divide(function, frame, left, right, *l, *r);
            // A range such as [-1, 1] does not show that the divisor keeps away from zero; the
            // last argument adds what is known of its least magnitude.
            if (!v) v = divide_values(*l, *r, abs_min_for_expr(site.ref, frame, right));
            if (!v) v = ops::eval_int_binary(*l, *r, e.binary);
            break;
        case BinaryOperator::Modulo: v = ops::eval_int_binary(*l, *r, e.binary); break;
        case BinaryOperator::Equal:
        case BinaryOperator::NotEqual:
        case BinaryOperator::Less:
        case BinaryOperator::LessEqual:
        case BinaryOperator::Greater:
        case BinaryOperator::GreaterEqual: v = compare_values(*l, *r, e.binary); break;
        case BinaryOperator::And:
        case BinaryOperator::ExclusiveOr:
        case BinaryOperator::InclusiveOr:
        case BinaryOperator::ShiftLeft:
        case BinaryOperator::ShiftRight: {
            // Unlike the arithmetic cases, these do not end as opaque when the ranges say nothing:
            // an integer still has the bounds of its type.
            v = ops::eval_int_binary(*l, *r, e.binary);
            if (!v) {
                // Nothing known: any value of the expression's type (the
                // whole u32 range, or the whole i32 range, lane by lane).
                auto whole = least_precise(site);
                if (!whole) return whole;
                v = std::move(*whole);
            }
            break;
        }
        case BinaryOperator::LogicalAnd:
        case BinaryOperator::LogicalOr: {
            const value::Truths* a = l->as_bool();
            const value::Truths* b = r->as_bool();
            if (a && b) {
                // The operands are taken as independent. "And" can be false if either can, and
                // true only if both can: a left side that is only false gives only false, whatever
                // the right side is. "Or" mirrors this.
                v = e.binary == BinaryOperator::LogicalAnd
                        ? Value::of_bool(a->can_false || b->can_false, a->can_true && b->can_true)
                        : Value::of_bool(a->can_false && b->can_false, a->can_true || b->can_true);
            }
            break;
        }
    }
    Value result = v ? std::move(*v) : Value::opaque();
    if (budget) {
        // Capped before the finiteness test below, so that the alarm judges the narrowed value and
        // not the raw one.
        result = expr::cap_budget(result, *budget);
        record(*budget);
    }
    if (kept) record(std::move(*kept));
    // The alarm does not stop the evaluation; the value is still returned to the enclosing
    // expression.
    if (!result.finite_only())
        alarm_at(site, alarm_kind::kPossibleNanOrInf, "arithmetic result may be NaN or infinity: " + result.render());
    return result;
}

}  // namespace qv::shader_check::verify::ir::engine
