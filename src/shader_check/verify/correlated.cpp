// Correlated shapes: expressions that use one quantity on both sides of an
// operator (x / (x + c), x · inverseSqrt(x), 1 + t · (e − 1)), for which
// independent intervals would be far too wide, and the additive texture
// budgets a contract declares. Each test reads the function's expressions,
// the frame's known values and relations; none changes the frame, and "no
// result" sends the caller to the independent rules.
#include <bit>
#include <cstdint>
#include <vector>

#include "shader_check/verify/determinism_summary.hpp"
#include "shader_check/verify/evaluator_ops.hpp"
#include "shader_check/verify/evaluator_site.hpp"
#include "shader_check/verify/ternary_lanes.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

using domain::Interval;
using relation::BudgetTerms;
using shader_check::wgsl::BinaryOperator;
using shader_check::wgsl::ExpressionKind;

// A null relation gives null, so callers can pass on what expression_relation returned without
// testing it first.
const BudgetTerms* as_budget(const Relation* relation) {
    return relation ? std::get_if<BudgetTerms>(relation) : nullptr;
}

// Budget terms of a sum: both present merge when they come from one budget
// and share no source; one present stands alone.
std::optional<BudgetTerms> merged_budget(const Relation* a, const Relation* b) {
    // The source masks must be disjoint, since a source counted twice could spend its share of the
    // budget twice. Masks 0b01 and 0b10 of one budget merge to 0b11, while 0b01 with 0b01 gives
    // nothing. The maximum is compared by its bits, so two budgets match only when their maxima
    // are exactly the same float.
    if (a && b) {
        const BudgetTerms* x = as_budget(a);
        const BudgetTerms* y = as_budget(b);
        if (x && y && x->maximum_bits == y->maximum_bits && (x->sources & y->sources) == 0)
            return BudgetTerms{x->maximum_bits, static_cast<std::uint8_t>(x->sources | y->sources)};
        // Two relations that do not merge give no result, as neither side's terms may stand for
        // the whole sum.
        return std::nullopt;
    }
    // With no relation on either side this is null, which as_budget turns into no result.
    const Relation* only = a ? a : b;
    if (const BudgetTerms* x = as_budget(only)) return *x;
    return std::nullopt;
}

// The operand count is checked here, so callers may index operands[0] and operands[1] of a
// non-null result without another test.
const shader_check::wgsl::Expression* binary_of(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle h, BinaryOperator op) {
    const shader_check::wgsl::Expression* e = expression_at(function, h);
    if (e && e->kind == ExpressionKind::Binary && e->binary == op && e->operands.size() == 2) return e;
    return nullptr;
}

// A lower bound of -0 passes too, because -0 >= 0 holds for floats.
bool usable_nonnegative(const Interval& x) { return !x.is_empty() && x.lo >= 0.0f && !x.has_non_finite_flag(); }

// x · inverseSqrt(x) for x's interval and r, the inverse square root's:
// a square root of x, bounded above by the fast inverse-square-root
// estimate of the largest x, widened for the estimate's own error and for
// a device's inverseSqrt.
Interval sqrt_product(const Interval& x, const Interval& r) {
    // A negative x.lo is paired with the largest factor, r.hi, to get the lowest product. From
    // zero up the product cannot be negative, so 0 is enough. A double holds the product of two
    // floats exactly, so nothing is rounded before rounded_bounds.
    const double lower = x.lo < 0.0f ? static_cast<double>(x.lo) * static_cast<double>(r.hi) : 0.0;
    double upper = 0.0;
    if (x.hi > 0.0f) {
        // Raised to the smallest normal float, because the bit trick below works on the exponent
        // field and a subnormal has no usable exponent there.
        const float m = std::max(x.hi, 1.1754944e-38f);
        // The shift roughly halves the exponent and the subtraction negates it, which gives a
        // first guess of 1/sqrt(m). For m = 1 the guess is about 0.966, and the first Newton step
        // below brings it to about 0.998.
        float y = std::bit_cast<float>(0x5F3759DFu - (std::bit_cast<std::uint32_t>(m) >> 1));
        const float half = 0.5f * m;
        for (int i = 0; i < 3; ++i) y = y * (1.5f - half * y * y);
        // The square root grows with x, so its value at the top end bounds the whole interval.
        upper = static_cast<double>(y * m);
    }
    return domain::expand_ulps(Interval::rounded_bounds(lower, upper));
}

// The ends are about ±1.001, slightly past the 1 that a component of a normalised vector can reach
// in exact arithmetic. may_neg_zero is set because a -0 component times a positive factor stays
// -0.
Interval unit_bound() {
    Interval r;
    r.lo = std::bit_cast<float>(0xBF8020C5u);
    r.hi = std::bit_cast<float>(0x3F8020C5u);
    r.may_neg_zero = true;
    return r;
}

}  // namespace

std::optional<BudgetTerms> Evaluator::budget_term(std::string_view texture) const {
    // The first budget invariant that lists the texture decides. The texture's position in that
    // list becomes its source bit, so slot 2 gives 1 << 2 = 4. merged_budget tells sources apart
    // by these bits, and the eight-bit mask has room for slots 0 to 7.
    for (const contract::InvariantContract& invariant : contract->invariants) {
        const auto* budget = std::get_if<contract::InvariantContract::AdditiveTextureBudget>(&invariant.form);
        if (!budget) continue;
        for (std::size_t slot = 0; slot < budget->textures.size(); ++slot)
            if (budget->textures[slot] == texture)
                return BudgetTerms{std::bit_cast<std::uint32_t>(budget->budget), static_cast<std::uint8_t>(1u << slot)};
    }
    return std::nullopt;
}

std::optional<BudgetTerms> Evaluator::budget_binary_relation(const Frame& frame, BinaryOperator op,
                                                             shader_check::wgsl::ExpressionHandle left, shader_check::wgsl::ExpressionHandle right,
                                                             const Value& lv, const Value& rv) const {
    const Relation* l = expression_relation(frame, left);
    const Relation* r = expression_relation(frame, right);
    // A sum is where two sources of one budget come together; operators other than Add and
    // Multiply drop the relation.
    if (op == BinaryOperator::Add) return merged_budget(l, r);
    if (op == BinaryOperator::Multiply) {
        // A budgeted term scaled by a weight in [0, 1]; the left factor is
        // the term when the right one is a weight.
        if (rv.within(0.0f, 1.0f)) {
            // A right factor within [0, 1] settles the case: without a budget on the left there is
            // no result, and the swapped order below is not tried.
            if (const BudgetTerms* b = as_budget(l)) return *b;
            return std::nullopt;
        }
        if (lv.within(0.0f, 1.0f) && r)
            if (const BudgetTerms* b = as_budget(r)) return *b;
    }
    return std::nullopt;
}

std::optional<BudgetTerms> Evaluator::budget_math_relation(const Frame& frame, shader_check::wgsl::MathFunction fun,
                                                           shader_check::wgsl::ExpressionHandle first,
                                                           std::optional<shader_check::wgsl::ExpressionHandle> second) const {
    using shader_check::wgsl::MathFunction;
    const Relation* a = expression_relation(frame, first);
    switch (fun) {
        case MathFunction::Min:
        case MathFunction::Max:
        case MathFunction::Clamp:
        case MathFunction::Saturate:
            // Only the first argument's relation is read; the caller's other arguments do not
            // enter.
            if (const BudgetTerms* b = as_budget(a)) return *b;
            return std::nullopt;
        // A mix is treated like a sum of its two ends: a lone budget carries over, and two parts
        // of one budget merge if their sources differ. A missing second handle counts as no
        // relation.
        case MathFunction::Mix: return merged_budget(a, second ? expression_relation(frame, *second) : nullptr);
        default: return std::nullopt;
    }
}

std::optional<relation::Offset> Evaluator::offset_relation(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle left,
                                                           shader_check::wgsl::ExpressionHandle right, const Value& lv,
                                                           const Value& rv) const {
    // Both orders are tried, so place + c and c + place give the same Offset. The operator is not
    // checked here: the recorded meaning is place plus constant, so the caller has to ask only for
    // additions.
    if (const auto place = place_of_expr(function, left))
        if (const auto c = expr::uniform_float_constant(rv)) return relation::Offset{*place, *c};
    if (const auto place = place_of_expr(function, right))
        if (const auto c = expr::uniform_float_constant(lv)) return relation::Offset{*place, *c};
    return std::nullopt;
}

std::optional<Value> Evaluator::correlated_divide(const shader_check::wgsl::Function& function, const Frame& frame,
                                                  shader_check::wgsl::ExpressionHandle numerator, shader_check::wgsl::ExpressionHandle denominator,
                                                  const Value& nv, const Value& dv) const {
    // The share of a sum: m / (m + o) or o / (m + o) with both summands
    // non-negative.
    if (const shader_check::wgsl::Expression* sum = binary_of(function, denominator, BinaryOperator::Add)) {
        // The numerator is matched by handle, so this form needs the very same expression in the
        // sum. The other summand is the residual s in m / (m + s).
        std::optional<shader_check::wgsl::ExpressionHandle> residual;
        if (numerator == sum->operands[0])
            residual = sum->operands[1];
        else if (numerator == sum->operands[1])
            residual = sum->operands[0];
        const Value* sv = residual ? known_value(frame, *residual) : nullptr;
        const Interval* n = nv.as_float();
        const Interval* d = dv.as_float();
        const Interval* s = sv ? sv->as_float() : nullptr;
        // With both parts non-negative the quotient grows with m and falls with s. For m in [0, 4]
        // and s = 1 the true range is [0, 0.8], while dividing [0, 4] by [1, 5] independently
        // gives [0, 4]. A negative part would break that order, so such cases go on to the offset
        // form.
        if (n && d && s && usable_nonnegative(*n) && usable_nonnegative(*s))
            return Value::of_float(n->fraction_with_nonnegative_residual(*s, *d));
    }
    // x / (x + c) with the denominator known to be the numerator's place
    // plus a constant.
    const auto place = place_of_expr(function, numerator);
    const Relation* relation = expression_relation(frame, denominator);
    const auto* offset = relation ? std::get_if<relation::Offset>(relation) : nullptr;
    if (!place || !offset || !(offset->place == *place)) return std::nullopt;
    // The quotient is worked out from the numerator and the constant alone, so x enters once; dv
    // is not used in this form.
    return Value::unary_float(Value::UnaryOp::OffsetQuotient, nv, offset->offset);
}

std::pair<std::optional<Value>, std::optional<Relation>> Evaluator::correlated_multiply(
    const shader_check::wgsl::Function& function, const Frame& frame, shader_check::wgsl::ExpressionHandle left, shader_check::wgsl::ExpressionHandle right,
    const Value& lv, const Value& rv) const {
    // x * x is a square lane by lane for scalars and vectors; a matrix
    // times itself is a matrix product, whose lanes mix the entries.
    const bool matrix = left < function.expression_types.size() &&
                        function.expression_types[left] < module->types.size() &&
                        module->types[function.expression_types[left]].kind == shader_check::wgsl::TypeKind::Matrix;
    // The same handle on both sides is one value. For [-2, 3] the square is [0, 9], where an
    // independent product would give [-6, 9].
    if (left == right && !matrix) return {expr::square_value(lv), std::nullopt};
    // factor_expression carries the relation, place_expression is x.
    const auto try_side = [&](shader_check::wgsl::ExpressionHandle factor_expression, shader_check::wgsl::ExpressionHandle place_expression,
                              const Value& factor, const Value& x)
        -> std::optional<std::pair<std::optional<Value>, std::optional<Relation>>> {
        // The outer optional tells whether this order of operands matched at all; an empty one
        // lets the caller try the swapped order.
        const Relation* q = expression_relation(frame, factor_expression);
        if (!q) return std::nullopt;
        const auto place = place_of_expr(function, place_expression);
        if (!place) return std::nullopt;
        // The factor must be the inverse root of the same place as x. The product is also tagged
        // SqrtProduct, which correlated_select later looks for to recognise a guarded square root.
        if (const auto* inverse = std::get_if<relation::InverseSqrt>(q); inverse && inverse->place == *place) {
            const Interval* xi = x.as_float();
            const Interval* ri = factor.as_float();
            if (xi && ri)
                return std::pair{std::optional<Value>(Value::of_float(sqrt_product(*xi, *ri))),
                                 std::optional<Relation>(relation::SqrtProduct{*place})};
            return std::nullopt;
        }
        // A component divided by its own vector's length cannot exceed 1 in magnitude, so
        // unit_bound holds for each lane, whatever the size of x.
        if (const auto* norm = std::get_if<relation::InverseNorm>(q); norm && norm->place == *place)
            return std::pair{std::optional<Value>(ops::shape_like_float(x, unit_bound())), std::optional<Relation>()};
        return std::nullopt;
    };
    if (auto r = try_side(left, right, lv, rv)) return std::move(*r);
    if (auto r = try_side(right, left, rv, lv)) return std::move(*r);
    return {std::nullopt, std::nullopt};
}

std::optional<Value> Evaluator::correlated_select(const shader_check::wgsl::Function& function, const Frame& frame,
                                                  shader_check::wgsl::ExpressionHandle condition, shader_check::wgsl::ExpressionHandle accept,
                                                  shader_check::wgsl::ExpressionHandle reject, const Value& av,
                                                  const Value& rv) const {
    const shader_check::wgsl::Expression* test = expression_at(function, condition);
    if (!test || test->kind != ExpressionKind::Binary || test->operands.size() != 2) return std::nullopt;
    const shader_check::wgsl::ExpressionHandle a = test->operands[0];
    const shader_check::wgsl::ExpressionHandle b = test->operands[1];
    // Either side of the comparison may be the place. When both are, the left one is taken, and
    // the right one must then be known to be zero.
    const bool place_on_left = place_of_expr(function, a).has_value();
    const auto place = place_of_expr(function, place_on_left ? a : b);
    if (!place) return std::nullopt;
    const Value* other = known_value(frame, place_on_left ? b : a);
    if (!other || !other->within(0.0f, 0.0f)) return std::nullopt;
    bool zero_is_accept = true;
    switch (test->binary) {
        case BinaryOperator::Greater:
        // Finds the arm meant for x at or below zero. In x > 0 the place is on the left, so that
        // is the reject arm and the accept arm is kept; 0 > x turns this round. An x == 0 test
        // reaches the default, where the accept arm is the zero arm.
        case BinaryOperator::GreaterEqual: zero_is_accept = !place_on_left; break;
        case BinaryOperator::Less:
        case BinaryOperator::LessEqual: zero_is_accept = place_on_left; break;
        default: zero_is_accept = true; break;
    }
    const Value& zero_value = zero_is_accept ? av : rv;
    const shader_check::wgsl::ExpressionHandle kept = zero_is_accept ? reject : accept;
    const Value& kept_value = zero_is_accept ? rv : av;
    // The pattern is a square root guarded against zero, as in select(0, x * inverseSqrt(x), x >
    // 0). The other arm must be exactly zero, or cutting the kept arm at zero would not cover it.
    if (!zero_value.within(0.0f, 0.0f)) return std::nullopt;
    const Relation* relation = expression_relation(frame, kept);
    // The kept arm must be the square root of the tested place; a product on another place says
    // nothing about this guard.
    if (!relation || !(*relation == Relation{relation::SqrtProduct{*place}})) return std::nullopt;
    // sqrt_product goes below zero only for a negative x, which the guard sends to the zero arm,
    // so the negative part of the kept interval can go.
    return Value::unary_float(Value::UnaryOp::ClampAtZero, kept_value);
}

std::optional<Value> Evaluator::correlated_unit_lerp(const shader_check::wgsl::Function& function, const Frame& frame,
                                                     shader_check::wgsl::ExpressionHandle left, shader_check::wgsl::ExpressionHandle right) const {
    // An expression without a known value counts as not within the range, so each test below also
    // proves that the value exists.
    const auto known_within = [&](shader_check::wgsl::ExpressionHandle h, float lo, float hi) {
        const Value* v = known_value(frame, h);
        return v && v->within(lo, hi);
    };
    shader_check::wgsl::ExpressionHandle one = right;
    shader_check::wgsl::ExpressionHandle m = left;
    // The operands come from a sum, and either may be the constant 1. The right one is tried
    // first, and the remaining operand has to be the product.
    if (!known_within(right, 1.0f, 1.0f)) {
        if (!known_within(left, 1.0f, 1.0f)) return std::nullopt;
        one = left;
        m = right;
    }
    const shader_check::wgsl::Expression* product = binary_of(function, m, BinaryOperator::Multiply);
    if (!product) return std::nullopt;
    const shader_check::wgsl::ExpressionHandle f1 = product->operands[0];
    const shader_check::wgsl::ExpressionHandle f2 = product->operands[1];
    std::optional<shader_check::wgsl::ExpressionHandle> t;
    std::optional<shader_check::wgsl::ExpressionHandle> e;
    // The product may be t * (e - 1) or (e - 1) * t. The weight must lie in [0, 1] and the
    // subtracted value must be exactly 1; if one order fails, the other is tried.
    if (const shader_check::wgsl::Expression* d = binary_of(function, f2, BinaryOperator::Subtract);
        d && known_within(f1, 0.0f, 1.0f) && known_within(d->operands[1], 1.0f, 1.0f)) {
        t = f1;
        e = d->operands[0];
    } else if (const shader_check::wgsl::Expression* d1 = binary_of(function, f1, BinaryOperator::Subtract);
               d1 && known_within(f2, 0.0f, 1.0f) && known_within(d1->operands[1], 1.0f, 1.0f)) {
        t = f2;
        e = d1->operands[0];
    } else {
        return std::nullopt;
    }
    const Value* ev = known_value(frame, *e);
    if (!ev) return std::nullopt;
    // 1 + t * (e - 1) equals mix(1, e, t), which stays between 1 and e: with e = 0.25 it spans
    // 0.25 to 1. The values of one and t were proved present by known_within; only e needed its
    // own null test.
    return ops::binary3(ops::TernaryOp::Mix, *known_value(frame, one), *ev, *known_value(frame, *t));
}

bool Evaluator::references_det_zu(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle expression) const {
    return references_det_zu_global(*module, function, expression);
}

}  // namespace qv::shader_check::verify::ir::engine
