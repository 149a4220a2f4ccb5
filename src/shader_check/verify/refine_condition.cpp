// What a branch learns from its condition: the arm where a comparison with a
// constant holds (or fails) runs on a frame whose compared value is narrowed
// to that side, and an ordering between two places is remembered. Logical
// and taken true (or logical or taken false) teaches both operands.
#include <cmath>
#include <cstdint>
#include <optional>

#include "shader_check/verify/evaluator_site.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

using shader_check::wgsl::BinaryOperator;

enum class Order : std::uint8_t { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

// The place a path through a root holding one pointer reaches: the pointer's
// place followed by the rest of the path; any other root stands for itself.
Place pointee(const Frame& frame, const Place& place) {
    const Value* root = frame.root(place.root);
    const Place* held = root ? root->as_pointer() : nullptr;
    if (!held) return place;
    Place target = *held;
    target.path.insert(target.path.end(), place.path.begin(), place.path.end());
    return target;
}

// What the comparison says of left against right on the arm taken; none
// for an operator that is not a comparison.
std::optional<Order> established_order(BinaryOperator op, bool polarity) {
    switch (op) {
        case BinaryOperator::Less: return polarity ? Order::Less : Order::GreaterEqual;
        case BinaryOperator::LessEqual: return polarity ? Order::LessEqual : Order::Greater;
        case BinaryOperator::Greater: return polarity ? Order::Greater : Order::LessEqual;
        case BinaryOperator::GreaterEqual: return polarity ? Order::GreaterEqual : Order::Less;
        case BinaryOperator::Equal: return polarity ? Order::Equal : Order::NotEqual;
        case BinaryOperator::NotEqual: return polarity ? Order::NotEqual : Order::Equal;
        default: return std::nullopt;
    }
}

// The same fact read with the operands exchanged.
Order mirrored(Order order) {
    switch (order) {
        case Order::Less: return Order::Greater;
        case Order::LessEqual: return Order::GreaterEqual;
        case Order::Greater: return Order::Less;
        case Order::GreaterEqual: return Order::LessEqual;
        default: return order;
    }
}

bool is_ordering(Order order) { return order != Order::Equal && order != Order::NotEqual; }
bool bounds_below(Order order) { return order == Order::Greater || order == Order::GreaterEqual; }

std::optional<float> exact_float(const Value* v) {
    const domain::Interval* i = v ? v->as_float() : nullptr;
    if (!i || i->lo != i->hi || i->has_non_finite_flag()) return std::nullopt;
    return i->lo;
}

std::optional<std::int64_t> exact_int(const Value* v) {
    const value::IntRange* r = v ? v->as_int() : nullptr;
    if (!r || r->lo != r->hi) return std::nullopt;
    return r->lo;
}

// The next float on either side, with the smallest normal magnitude on
// both sides of zero (subnormals may be flushed).
float below(float f) { return f == 0.0f ? -domain::kSmallestNormal : std::nextafter(f, -INFINITY); }
float above(float f) { return f == 0.0f ? domain::kSmallestNormal : std::nextafter(f, INFINITY); }

// The value narrowed to the side of f the order keeps, or none when no
// finite value is left there. A NaN fails every ordering, so it is dropped
// only on the arm where the ordering holds; an infinity is dropped only on
// the side the order excludes.
std::optional<domain::Interval> narrowed_float(const domain::Interval& x, Order order, float f, bool holds) {
    domain::Interval r = x;
    switch (order) {
        case Order::Less: r.hi = std::fmin(x.hi, below(f)); break;
        case Order::LessEqual: r.hi = std::fmin(x.hi, f); break;
        case Order::Greater: r.lo = std::fmax(x.lo, above(f)); break;
        case Order::GreaterEqual: r.lo = std::fmax(x.lo, f); break;
        default: return std::nullopt;
    }
    if (r.is_empty()) return std::nullopt;
    if (holds) r.may_nan = false;
    if (bounds_below(order))
        r.may_neg_inf = false;
    else
        r.may_pos_inf = false;
    r.may_neg_zero = r.contains_zero();
    return r;
}

std::optional<value::IntRange> narrowed_int(const value::IntRange& x, Order order, std::int64_t m) {
    value::IntRange r = x;
    switch (order) {
        case Order::Less: r.hi = std::min(x.hi, m - 1); break;
        case Order::LessEqual: r.hi = std::min(x.hi, m); break;
        case Order::Greater: r.lo = std::max(x.lo, m + 1); break;
        case Order::GreaterEqual: r.lo = std::max(x.lo, m); break;
        default: return std::nullopt;
    }
    if (r.lo > r.hi) return std::nullopt;
    return r;
}

const Relation* relation_at(const Frame& frame, shader_check::wgsl::ExpressionHandle e) {
    return frame.expr_relations.find(e);
}

const Value* cached(const Frame& frame, shader_check::wgsl::ExpressionHandle e) {
    return frame.values.find(e);
}

const contract::InvariantContract::DimensionsCover* first_cover(const contract::EntryContract* contract,
                                                                std::string_view texture) {
    if (!contract) return nullptr;
    for (const contract::InvariantContract& invariant : contract->invariants)
        if (const auto* cover = std::get_if<contract::InvariantContract::DimensionsCover>(&invariant.form))
            if (cover->texture == texture) return cover;
    return nullptr;
}

}  // namespace

void Evaluator::refine_nonzero_vector(const shader_check::wgsl::Function& function, Frame& frame, const shader_check::wgsl::Expression& e,
                                      bool polarity) const {
    // all(x != 0) taken true, or all(x == 0) taken false: the vector is not zero.
    if (e.relational != shader_check::wgsl::RelationalFunction::All || e.operand >= function.expressions.size()) return;
    const shader_check::wgsl::Expression& comparison = function.expressions[e.operand];
    if (comparison.kind != shader_check::wgsl::ExpressionKind::Binary || comparison.operands.size() < 2) return;
    const bool nonzero = (comparison.binary == BinaryOperator::NotEqual && polarity) ||
                         (comparison.binary == BinaryOperator::Equal && !polarity);
    if (!nonzero) return;
    const Value* zero = cached(frame, comparison.operands[1]);
    if (!zero || !zero->within(0.0f, 0.0f)) return;
    const shader_check::wgsl::ExpressionHandle x = comparison.operands[0];
    frame.expr_relations.insert_or_assign(x, Relation{relation::NonZeroNorm{}});
    if (const std::optional<Place> p = place_of_expr(function, x))
        frame.place_relations.insert_or_assign(*p, Relation{relation::NonZeroNorm{}});
}

void Evaluator::record_image_axis(const shader_check::wgsl::Function& function, Frame& frame, shader_check::wgsl::ExpressionHandle x,
                                  shader_check::wgsl::ExpressionHandle y) const {
    const Relation* bound = relation_at(frame, y);
    const auto* dimension = bound ? std::get_if<relation::ImageDimension>(bound) : nullptr;
    if (!dimension || dimension->axis >= 8) return;
    // A lane of a coordinate vector tested against the same axis marks the vector.
    shader_check::wgsl::ExpressionHandle subject = x;
    if (x < function.expressions.size()) {
        const shader_check::wgsl::Expression& access = function.expressions[x];
        if (access.kind == shader_check::wgsl::ExpressionKind::AccessIndex && access.index == dimension->axis) subject = access.base;
    }
    std::uint8_t mask = static_cast<std::uint8_t>(1u << dimension->axis);
    if (const Relation* earlier = relation_at(frame, subject))
        if (const auto* axes = std::get_if<relation::InImageAxes>(earlier))
            if (same_dimensions(axes->texture, dimension->texture)) mask = static_cast<std::uint8_t>(mask | axes->axes);
    frame.expr_relations.insert_or_assign(subject, Relation{relation::InImageAxes{dimension->texture, mask}});
}

bool Evaluator::same_dimensions(std::string_view first, std::string_view second) const {
    if (first == second) return true;
    if (!contract) return false;
    for (const contract::InvariantContract& invariant : contract->invariants)
        if (const auto* same = std::get_if<contract::InvariantContract::SameDimensions>(&invariant.form))
            if ((same->a == first && same->b == second) || (same->a == second && same->b == first)) return true;
    const auto* a = first_cover(contract, first);
    const auto* b = first_cover(contract, second);
    return a && b && a->width == b->width && a->height == b->height;
}

void Evaluator::refine_condition(FunctionRef ref, Frame& frame, shader_check::wgsl::ExpressionHandle condition, bool polarity) const {
    auto info = ref.info(*module);
    if (!info) return;
    const shader_check::wgsl::Function& function = **info;
    // Nested logical operators are walked with an explicit list, so a deep
    // condition costs no native stack.
    std::vector<shader_check::wgsl::ExpressionHandle> pending{condition};
    while (!pending.empty()) {
        const shader_check::wgsl::ExpressionHandle at = pending.back();
        pending.pop_back();
        if (at >= function.expressions.size()) continue;
        const shader_check::wgsl::Expression& e = function.expressions[at];
        if (e.kind == shader_check::wgsl::ExpressionKind::Relational) {
            refine_nonzero_vector(function, frame, e, polarity);
            continue;
        }
        if (e.kind != shader_check::wgsl::ExpressionKind::Binary || e.operands.size() < 2) continue;
        if ((e.binary == BinaryOperator::LogicalAnd && polarity) ||
            (e.binary == BinaryOperator::LogicalOr && !polarity)) {
            // Left first: the list is taken from its back.
            pending.push_back(e.operands[1]);
            pending.push_back(e.operands[0]);
            continue;
        }
        const std::optional<Order> order = established_order(e.binary, polarity);
        if (!order) continue;
        const shader_check::wgsl::ExpressionHandle x = e.operands[0];
        const shader_check::wgsl::ExpressionHandle y = e.operands[1];
        const std::optional<Place> px = place_of_expr(function, x);
        const std::optional<Place> py = place_of_expr(function, y);
        if (*order == Order::Less) record_image_axis(function, frame, x, y);
        if (px && py) {
            if (*order == Order::Less) frame.place_relations.insert_or_assign(*px, Relation{relation::LessThan{*py}});
            if (*order == Order::Greater) frame.place_relations.insert_or_assign(*py, Relation{relation::LessThan{*px}});
        }
        // A length tested above a positive constant: the vector is not zero.
        if (const Relation* norm = relation_at(frame, x); norm && bounds_below(*order)) {
            const std::optional<float> bound = exact_float(cached(frame, y));
            if (bound && *bound > 0.0f) {
                if (const auto* of = std::get_if<relation::NormOf>(norm))
                    frame.place_relations.insert_or_assign(of->place, Relation{relation::NonZeroNorm{}});
                else if (const auto* of_expr = std::get_if<relation::NormOfExpr>(norm))
                    frame.expr_relations.insert_or_assign(of_expr->expression, Relation{relation::NonZeroNorm{}});
            }
        }
        // An index below a runtime array's length reads inside that array;
        // its value is left alone.
        if (const Relation* length = relation_at(frame, y); px && length && *order == Order::Less)
            if (const auto* array = std::get_if<relation::ArrayLength>(length)) {
                frame.place_roots.insert_or_assign(*px, array->root);
                continue;
            }

        // The compared expression's own cached value.
        const std::optional<float> right_float = exact_float(cached(frame, y));
        if (right_float && is_ordering(*order)) {
            const Value* known = frame.values.find(x);
            if (known && known->as_float()) {
                if (auto n = narrowed_float(*known->as_float(), *order, *right_float, polarity))
                    frame.values.insert_or_assign(x, Value::of_float(*n));
                if (*right_float > 0.0f && bounds_below(*order)) frame.expr_abs_min.insert_or_assign(x, *right_float);
            }
        }

        // The variable compared, read as subject op other.
        const bool subject_left = px.has_value();
        const std::optional<Place>& subject = subject_left ? px : py;
        if (!subject) continue;
        const Order read = subject_left ? *order : mirrored(*order);
        const Value* other = cached(frame, subject_left ? y : x);
        // Through a pointer parameter or variable the compared value lives
        // in the place the pointer holds, which later loads read.
        const Place target = pointee(frame, *subject);
        Value* slot = frame.root_mut(target.root);
        if (const std::optional<float> f = exact_float(other)) {
            if (read == Order::NotEqual && *f == 0.0f)
                frame.place_abs_min.insert_or_assign(*subject, domain::kSmallestNormal);
            if (!is_ordering(read) || !slot) continue;
            const std::optional<Value> current = slot->read_path(target.path);
            if (!current || !current->as_float()) continue;
            const auto n = narrowed_float(*current->as_float(), read, *f, polarity);
            if (!n) continue;
            slot->write_path(target.path, Value::of_float(*n));
            if (*f > 0.0f && bounds_below(read)) frame.place_abs_min.insert_or_assign(*subject, *f);
        } else if (const std::optional<std::int64_t> m = exact_int(other)) {
            if (!is_ordering(read) || !slot) continue;
            const std::optional<Value> current = slot->read_path(target.path);
            if (!current || !current->as_int()) continue;
            if (const auto n = narrowed_int(*current->as_int(), read, *m))
                slot->write_path(target.path, Value::of_int(n->lo, n->hi));
        }
    }
}

}  // namespace qv::shader_check::verify::ir::engine
