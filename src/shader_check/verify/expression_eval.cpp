// The expression dispatcher: one abstract value per expression and frame,
// computed from its operands by the expression's kind, cached in the frame,
// with the relations later proofs read recorded on the way.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "shader_check/verify/evaluator_ops.hpp"
#include "shader_check/verify/evaluator_site.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

using shader_check::wgsl::ExpressionKind;

// Recursion over operands deeper than this would risk the stack; a chain of
// that depth is evaluated as an unsupported expression instead.
constexpr std::uint32_t kMaxEvaluationDepth = 512;

// Used where the IR refers to something that does not exist, such as a handle, constant, global or
// argument index out of range. These end evaluation with an error, whereas IR that is well formed
// but not modelled goes through unsupported() instead.
InternalError dispatch_fault(std::string message) { return InternalError{std::move(message)}; }

}  // namespace

// Each modelled literal becomes a value with exactly one possibility: a point interval, an integer
// range with equal ends, or a single truth flag. The caller turns an empty result into an
// unsupported-expression outcome.
std::optional<Value> literal_value(const shader_check::wgsl::Literal& literal) {
    switch (literal.scalar.kind) {
        case shader_check::wgsl::ScalarKind::Float:
            // The bits are read as a single-precision pattern below, which only makes sense for a
            // four-byte float.
            if (literal.scalar.width != 4) return std::nullopt;
            return Value::of_float(domain::Interval::point(std::bit_cast<float>(static_cast<std::uint32_t>(literal.bits))));
        case shader_check::wgsl::ScalarKind::AbstractFloat: {
            // Nearest single: NaN stays NaN, and from half a unit beyond the
            // largest single on, an infinity of the sign.
            const double d = std::bit_cast<double>(literal.bits);
            // The threshold is the midpoint between the largest finite single, 2^128 - 2^104, and
            // 2^128. A literal of 1e39 lies above it and becomes infinity, while 3.4e38 lies below
            // and rounds to a finite single.
            constexpr double kRoundsToInfinity = 3.4028235677973366e38;  // 2^128 - 2^103
            constexpr float kInfinity = std::numeric_limits<float>::infinity();
            float f = std::numeric_limits<float>::quiet_NaN();
            if (!std::isnan(d)) f = std::fabs(d) < kRoundsToInfinity ? static_cast<float>(d) : d > 0 ? kInfinity : -kInfinity;
            return Value::of_float(domain::Interval::point(f));
        }
        case shader_check::wgsl::ScalarKind::Sint: {
            // Only the low 32 bits count, reinterpreted as signed before widening: 0xFFFFFFFF
            // gives -1. Widening the raw bits directly would give 4294967295, which is outside the
            // i32 range.
            const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(literal.bits));
            return Value::of_int(v, v);
        }
        case shader_check::wgsl::ScalarKind::Uint: {
            // Going through the unsigned 32-bit type keeps the widened value non-negative, so
            // 0xFFFFFFFF stays 4294967295.
            const auto v = static_cast<std::int64_t>(static_cast<std::uint32_t>(literal.bits));
            return Value::of_int(v, v);
        }
        // The first flag means "can be false" and the second "can be true", so exactly one of them
        // is set for a literal.
        case shader_check::wgsl::ScalarKind::Bool: return Value::of_bool(literal.bits == 0, literal.bits != 0);
        case shader_check::wgsl::ScalarKind::AbstractInt: return std::nullopt;
    }
    return std::nullopt;
}

// Memoised entry point for operand evaluation. It looks in the frame's cache, checks the handle,
// limits nesting, lets eval_kind compute the value and stores the result under the handle.
// eval_kind calls back here for each operand it needs, so operands are cached before the
// expression that uses them.
Result<Value, InternalError> Evaluator::eval_expr(FunctionRef ref, Frame& frame, shader_check::wgsl::ExpressionHandle handle) {
    // A hit returns before eval_kind runs, so nothing is recomputed and no relation is recorded
    // again for this handle.
    if (!frame.values.empty())
        if (const Value* cached = known_value(frame, handle)) return *cached;
    auto info = ref.info(*module);
    if (!info) return unexpected(info.error());
    const shader_check::wgsl::Function& function = **info;
    if (handle >= function.expressions.size())
        return unexpected(dispatch_fault("expression " + std::to_string(handle) + " is not in function " +
                                         function.name));
    // The site points into the function's expression arena rather than copying from it, so the
    // handle must have passed the range check first.
    const Site site{ref, &function, handle, &function.expressions[handle]};
    // With the limit at 512, the outermost call sees depth 0 and 512 nested evaluations may be
    // active; the next one down stops here without touching its operands.
    if (depth_ >= kMaxEvaluationDepth) {
        auto v = unsupported(site, "expression nesting too deep to evaluate");
        // The fallback value is cached like a computed one, so a later request for this handle in
        // the same frame gets it too, even from a shallower depth.
        if (v) frame.values.insert_or_assign(handle, *v);
        return v;
    }
    ++depth_;
    // Set to false by eval_kind when its result must not be stored; otherwise every successful
    // value is cached.
    bool cache = true;
    auto v = eval_kind(site, frame, cache);
    // The count is restored before the error test, so a failed evaluation leaves the depth
    // balanced as well.
    --depth_;
    if (!v) return v;
    if (cache) frame.values.insert_or_assign(handle, *v);
    return v;
}

// Computes one expression from its operands, without looking at the cache for the expression
// itself. An operand's internal error is passed up unchanged. Relations of an operand are looked
// up only after that operand has been evaluated, because evaluating it is what may record them.
Result<Value, InternalError> Evaluator::eval_kind(const Site& site, Frame& frame, bool& cache) {
    const shader_check::wgsl::Expression& e = *site.expression;
    const auto eval = [&](shader_check::wgsl::ExpressionHandle h) { return eval_expr(site.ref, frame, h); };
    // The relation is taken by value, so one read from the same table is copied before the
    // insertion can disturb the entry it came from.
    const auto record = [&](Relation relation) { frame.expr_relations.insert_or_assign(site.handle, std::move(relation)); };
    switch (e.kind) {
        case ExpressionKind::Literal: {
            if (auto v = literal_value(e.literal)) return std::move(*v);
            return unsupported(site, "unsupported reachable expression " + expression_debug_text(module->types, e));
        }
        case ExpressionKind::NamedConstant: {
            if (e.index >= module->constants.size())
                return unexpected(dispatch_fault("constant " + std::to_string(e.index) + " is not in the module"));
            return named_constant_value(e.index);
        }
        case ExpressionKind::ZeroValue:
            if (e.type >= module->types.size()) return unexpected(dispatch_fault("zero value of a type not in the module"));
            return Value::zero_inner(module->types, e.type);
        case ExpressionKind::Compose: {
            // Vector constructors may mix scalars and smaller vectors, and their lanes have to end
            // up flat: a vec4 built from a vec2 and two scalars gets four lanes, not three. For
            // matrices, arrays and structs each component stays one nested member, so matrix
            // columns remain composites.
            const bool vector = e.type < module->types.size() && module->types[e.type].kind == shader_check::wgsl::TypeKind::Vector;
            std::vector<Value> lanes;
            for (const shader_check::wgsl::ExpressionHandle component : e.operands) {
                auto v = eval(component);
                if (!v) return v;
                if (vector && v->as_composite())
                    for (Value& lane : v->as_composite()->lanes) lanes.push_back(std::move(lane));
                else
                    lanes.push_back(std::move(*v));
            }
            // Runs after the loop so that the components' values and relations are already in the
            // frame.
            if (vector)
                if (auto relation = compose_image_axes_relation(site.ref, frame, e.operands)) record(std::move(*relation));
            return Value::of_composite(std::move(lanes));
        }
        case ExpressionKind::Access: {
            auto base = eval(e.base);
            if (!base) return base;
            auto index = eval(e.index_expression);
            if (!index) return index;
            // Both the index expression and its value are handed on, so the access can use facts
            // about the expression as well as its numeric range.
            return dynamic_access(site.ref, frame, site.handle, *base, e.index_expression, *index);
        }
        case ExpressionKind::AccessIndex: {
            auto base = eval(e.base);
            if (!base) return base;
            // A member that cannot be selected from the abstract value becomes Opaque instead of
            // an error.
            Value v = base->access_index(e.index).value_or(Value::opaque());
            if (const Relation* relation = expression_relation(frame, e.base)) {
                // Picking one member of a texture's size narrows the fact to that axis: member 1
                // of the size of texture t is recorded as dimension 1 of t. A budget relation
                // passes to the member unchanged, and other relations are not inherited.
                if (const auto* dims = std::get_if<relation::ImageDimensions>(relation))
                    record(relation::ImageDimension{dims->texture, e.index});
                else if (std::holds_alternative<relation::BudgetTerms>(*relation))
                    record(*relation);
            }
            return v;
        }
        case ExpressionKind::Splat: {
            auto v = eval(e.operand);
            if (!v) return v;
            return Value::splat(std::move(*v), e.lanes);
        }
        case ExpressionKind::Swizzle: {
            auto vector = eval(e.base);
            if (!vector) return vector;
            const value::Composite* lanes = vector->as_composite();
            if (!lanes) {
                // The Opaque result is not stored, so the next request for this swizzle evaluates
                // it again instead of finding Opaque in the cache.
                cache = false;
                return Value::opaque();
            }
            std::vector<Value> picked;
            bool found = true;
            // The pattern may repeat or reorder lanes: pattern 1, 1, 0 on lanes (a, b) picks (b,
            // b, a). The result is a composite even when a single lane is picked.
            for (std::uint8_t i = 0; i < e.lanes && i < e.pattern.size(); ++i) {
                if (e.pattern[i] >= lanes->lanes.size()) {
                    found = false;
                    break;
                }
                picked.push_back(lanes->lanes[e.pattern[i]]);
            }
            // Reordering or dropping lanes leaves a budget relation in force, but an image-size
            // relation is not carried over because its axes may have moved.
            if (const Relation* relation = expression_relation(frame, e.base))
                if (std::holds_alternative<relation::BudgetTerms>(*relation)) record(*relation);
            if (!found) {
                alarm_at(site, alarm_kind::kUnsupportedIr, "swizzle component has no abstract lane");
                return Value::opaque();
            }
            return Value::of_composite(std::move(picked));
        }
        case ExpressionKind::FunctionArgument:
            if (e.index >= frame.arguments.size())
                return unexpected(dispatch_fault("argument " + std::to_string(e.index) + " is not in the frame"));
            return frame.arguments[e.index];
        case ExpressionKind::GlobalVariable: {
            if (e.index >= module->globals.size())
                return unexpected(dispatch_fault("global " + std::to_string(e.index) + " is not in the module"));
            // Globals in the handle address space, such as textures and samplers, are not read
            // through a load, so their value comes straight from the frame. Other globals evaluate
            // to a pointer to the whole variable, and a Load reads the contents.
            if (module->globals[e.index].space == shader_check::wgsl::AddressSpace::Handle) {
                if (e.index >= frame.globals.size())
                    return unexpected(dispatch_fault("global " + std::to_string(e.index) + " is not in the frame"));
                return frame.globals[e.index];
            }
            return Value::pointer(Place{value::Root{value::RootKind::Global, e.index}, {}});
        }
        case ExpressionKind::LocalVariable:
            // The empty path means the whole variable; like a global's pointer, it says where the
            // value lives and not what it is.
            return Value::pointer(Place{value::Root{value::RootKind::Local, e.index}, {}});
        case ExpressionKind::Load: {
            auto pointer = eval(e.base);
            if (!pointer) return pointer;
            // The relation known for the place is copied to this expression, so proofs can use it
            // through the load's handle without going back to the memory it came from.
            if (const Place* place = pointer->as_pointer()) {
                if (const auto found = frame.place_relations.find(*place); found != frame.place_relations.end())
                    record(found->second);
            }
            return load(frame, *pointer).value_or(Value::opaque());
        }
        case ExpressionKind::ImageSample:
        case ExpressionKind::ImageLoad:
        case ExpressionKind::ImageQuery: return eval_image(site, frame);
        case ExpressionKind::Unary: {
            // Rejected before the operand is evaluated, so the operand adds no values or relations
            // to the frame here.
            if (e.unary == shader_check::wgsl::UnaryOperator::BitwiseNot)
                return unsupported(site, "unsupported reachable expression " + expression_debug_text(module->types, e));
            auto operand = eval(e.operand);
            if (!operand) return operand;
            if (e.unary == shader_check::wgsl::UnaryOperator::Negate)
                return Value::unary_float(Value::UnaryOp::Negate, *operand).value_or(Value::opaque());
            // Logical not swaps the two outcomes: an operand that can only be true gives a result
            // that can only be false, and one that can be either stays that way.
            if (const value::Truths* truths = operand->as_bool()) return Value::of_bool(truths->can_true, truths->can_false);
            return Value::opaque();
        }
        case ExpressionKind::Binary: return eval_binary(site, frame);
        case ExpressionKind::Select: {
            // Condition and both arms are evaluated even when the condition is decided, so an
            // internal error in the arm not chosen still surfaces.
            auto condition = eval(e.condition);
            if (!condition) return condition;
            auto accept = eval(e.accept);
            if (!accept) return accept;
            auto reject = eval(e.reject);
            if (!reject) return reject;
            // Tried before the plain rule because it sees the expressions and not only their
            // ranges, so it can use a link between the condition and the arms that a join would
            // lose.
            if (auto v = correlated_select(*site.function, frame, e.condition, e.accept, e.reject, *accept, *reject))
                return std::move(*v);
            // One arm is taken alone only when exactly one outcome is possible. If both are, or
            // neither is, the result is the join of the two arms.
            if (const value::Truths* truths = condition->as_bool()) {
                if (!truths->can_false && truths->can_true) return std::move(*accept);
                if (truths->can_false && !truths->can_true) return std::move(*reject);
            }
            return accept->join(*reject);
        }
        case ExpressionKind::Derivative: {
            auto operand = eval(e.operand);
            if (!operand) return operand;
            return ops::derivative_value(*operand);
        }
        case ExpressionKind::Relational: {
            auto operand = eval(e.operand);
            if (!operand) return operand;
            return ops::eval_relational(e.relational, *operand);
        }
        case ExpressionKind::Math: return eval_math(site, frame);
        case ExpressionKind::Conversion: return eval_conversion(site, frame);
        // Reached only when the frame holds no value for this handle, since a cached call result
        // is returned by eval_expr first.
        case ExpressionKind::CallResult: return Value::opaque();
        case ExpressionKind::ArrayLength: {
            auto pointer = eval(e.base);
            if (!pointer) return pointer;
            // Only the root is kept: the relation names the variable the array belongs to, not the
            // path to the array inside it.
            if (const Place* place = pointer->as_pointer()) record(relation::ArrayLength{place->root});
            const auto loaded = load(frame, *pointer);
            if (loaded)
                if (const value::ArraySummary* array = loaded->as_array(); array && array->length) {
                    // WGSL's arrayLength yields a u32, so a longer recorded length is cut to its
                    // maximum: 5000000000 becomes 4294967295.
                    const auto n = static_cast<std::int64_t>(
                        std::min<std::uint64_t>(*array->length, std::numeric_limits<std::uint32_t>::max()));
                    return Value::of_int(n, n);
                }
            // With no length on record, the result may be any u32, including 0.
            return Value::of_int(0, std::numeric_limits<std::uint32_t>::max());
        }
        case ExpressionKind::AtomicResult:
        case ExpressionKind::WorkgroupUniformLoadResult:
        case ExpressionKind::RayQueryProceedResult:
        case ExpressionKind::RayQueryGetIntersection:
            return unsupported(site, "unsupported reachable expression " + expression_debug_text(module->types, e));
    }
    return unsupported(site, "unsupported reachable expression " + expression_debug_text(module->types, e));
}

// Wraps convert() to carry facts across the conversion, so that a size query cast to another
// scalar type can still be traced to its texture. Numeric conversions and bitcasts are treated
// alike.
Result<Value, InternalError> Evaluator::eval_conversion(const Site& site, Frame& frame) {
    const shader_check::wgsl::Expression& e = *site.expression;
    const shader_check::wgsl::Function& function = *site.function;
    auto v = convert(site, frame);
    // The conversion inherits the operand's relation, read once the operand
    // has been evaluated (a conversion may be the first to evaluate it).
    if (v) {
        if (const Relation* relation = expression_relation(frame, e.operand)) {
            frame.expr_relations.insert_or_assign(site.handle, *relation);
        } else if (const auto place = place_of_expr(function, e.operand)) {
            if (const auto found = frame.place_relations.find(*place); found != frame.place_relations.end())
                frame.expr_relations.insert_or_assign(site.handle, found->second);
        }
    }
    return v;
}

// Numeric conversions go lane by lane through convert_value. Bitcasts first try to recognise a
// round trip through bits, because reinterpreting ranges twice loses precision: a float in [-2,
// -1] becomes the whole u32 range, and turning that back gives any float at all.
Result<Value, InternalError> Evaluator::convert(const Site& site, Frame& frame) {
    const shader_check::wgsl::Expression& e = *site.expression;
    const shader_check::wgsl::Function& function = *site.function;
    if (!e.bitcast) {
        auto operand = eval_expr(site.ref, frame, e.operand);
        if (!operand) return operand;
        return ops::convert_value(*operand, e.scalar);
    }
    // Gives the operand of a bitcast expression, or none when the expression is of any other kind.
    // It only inspects the IR and evaluates nothing.
    const auto bitcast_of = [&](shader_check::wgsl::ExpressionHandle h) -> std::optional<shader_check::wgsl::ExpressionHandle> {
        const shader_check::wgsl::Expression* inner = expression_at(function, h);
        if (inner && inner->kind == ExpressionKind::Conversion && inner->bitcast) return inner->operand;
        return std::nullopt;
    };
    // Matches a bitcast of (bitcast(x) | z) where z involves det_zu. When z is known to be 0 the
    // OR changes no bits, and the value of x can be used directly.
    if (const shader_check::wgsl::Expression* inner = expression_at(function, e.operand);
        inner && inner->kind == ExpressionKind::Binary && inner->binary == shader_check::wgsl::BinaryOperator::InclusiveOr &&
        inner->operands.size() == 2) {
        const shader_check::wgsl::ExpressionHandle left = inner->operands[0];
        const shader_check::wgsl::ExpressionHandle right = inner->operands[1];
        // The OR leaves the bits alone only while det_zu is 0: det_seed may
        // store 1 there (fract of a tiny negative may be 1).
        const auto only_zero = [&](shader_check::wgsl::ExpressionHandle h) -> Result<bool, InternalError> {
            auto v = eval_expr(site.ref, frame, h);
            if (!v) return unexpected(v.error());
            // The range must be exactly [0, 0]; a range such as [0, 1] or a lane that is not an
            // integer does not count as zero.
            const auto zero_lane = [](const Value& lane) {
                const value::IntRange* i = lane.as_int();
                return i && i->lo == 0 && i->hi == 0;
            };
            // An empty composite is refused explicitly, since all_of would be true for it.
            if (const value::Composite* c = v->as_composite())
                return !c->lanes.empty() && std::all_of(c->lanes.begin(), c->lanes.end(), zero_lane);
            return zero_lane(*v);
        };
        // Stays empty when the zero side is not proven zero or the other side is not a bitcast;
        // the general bitcast rule then applies.
        std::optional<shader_check::wgsl::ExpressionHandle> barrier_of;
        if (references_det_zu(function, right)) {
            auto zero = only_zero(right);
            if (!zero) return unexpected(zero.error());
            if (*zero) barrier_of = bitcast_of(left);
        }
        // OR is symmetric, so the same test is made with the sides exchanged, but only if the
        // first order did not match.
        if (!barrier_of && references_det_zu(function, left)) {
            auto zero = only_zero(left);
            if (!zero) return unexpected(zero.error());
            if (*zero) barrier_of = bitcast_of(right);
        }
        if (barrier_of) return eval_expr(site.ref, frame, *barrier_of);
    }
    if (const auto x = bitcast_of(e.operand)) return eval_expr(site.ref, frame, *x);
    auto operand = eval_expr(site.ref, frame, e.operand);
    if (!operand) return operand;
    return ops::bitcast_value(*operand, e.scalar);
}

Result<Value, InternalError> Evaluator::eval_image(const Site& site, Frame& frame) {
    const shader_check::wgsl::Expression& e = *site.expression;
    const auto record = [&](Relation relation) { frame.expr_relations.insert_or_assign(site.handle, std::move(relation)); };
    const auto eval = [&](shader_check::wgsl::ExpressionHandle h) { return eval_expr(site.ref, frame, h); };
    // Level and sample counts are answered before the image operand is evaluated, so these queries
    // need no texture value and record no relation.
    if (e.kind == ExpressionKind::ImageQuery && e.query == shader_check::wgsl::ImageQuery::NumLevels) return Value::of_int(1, 32);
    if (e.kind == ExpressionKind::ImageQuery && e.query == shader_check::wgsl::ImageQuery::NumSamples)
        return Value::of_int(1, std::numeric_limits<std::uint32_t>::max());
    auto image = eval(e.image);
    if (!image) return image;
    const value::ImageValue* texture = image->as_image();
    switch (e.kind) {
        case ExpressionKind::ImageSample:
            // Without a texture value there is no contract to bound the sample, so an alarm is
            // raised and the site's least precise value is used.
            if (!texture) {
                alarm_at(site, alarm_kind::kUnsupportedIr, "sampled value has no texture contract");
                return least_precise(site);
            }
            if (auto budget = budget_term(texture->name)) record(*budget);
            // The result comes from the texture's contract alone; the sampling coordinate is not
            // evaluated here.
            return *texture->sample;
        case ExpressionKind::ImageLoad: {
            // Unlike sampling, a load without a texture value raises no alarm at this point; the
            // image value is passed on to image_load as it is.
            if (texture)
                if (auto budget = budget_term(texture->name)) record(*budget);
            auto coordinate = eval(e.coordinate);
            if (!coordinate) return coordinate;
            std::optional<shader_check::wgsl::ExpressionHandle> array_index;
            if (e.array_index != shader_check::wgsl::kNoExpression) {
                array_index = e.array_index;
                auto layer = eval(e.array_index);
                if (!layer) return layer;
                // The layer becomes the last lane, so the coordinate holds one index per axis: (x,
                // y) with layer n becomes (x, y, n), and a scalar x becomes (x, n).
                if (value::Composite* lanes = coordinate->as_composite())
                    lanes->lanes.push_back(std::move(*layer));
                else
                    *coordinate = Value::of_composite({std::move(*coordinate), std::move(*layer)});
            }
            return image_load(site.ref, frame, site.handle, *image, e.coordinate, *coordinate, array_index);
        }
        default: break;
    }
    // Only size and layer queries get this far, since the other kinds and queries have already
    // returned.
    if (!texture) return Value::opaque();
    const auto axis_value = [](const std::pair<std::uint64_t, std::uint64_t>& axis) {
        // Extents are unsigned 64-bit while integer ranges are signed, so larger values are
        // capped; without this, 2^63 would turn into a negative bound.
        const auto clip = [](std::uint64_t v) {
            return static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int64_t>::max()));
        };
        return Value::of_int(clip(axis.first), clip(axis.second));
    };
    if (e.query == shader_check::wgsl::ImageQuery::Size) {
        record(relation::ImageDimensions{texture->name});
        // A one-dimensional texture's size is a scalar in WGSL, so it is returned bare and not as
        // a composite with one lane.
        if (texture->dimensions.size() == 1) return axis_value(texture->dimensions.front());
        std::vector<Value> axes;
        for (const auto& axis : texture->dimensions) axes.push_back(axis_value(axis));
        return Value::of_composite(std::move(axes));
    }
    // The number of layers: the last axis.
    if (texture->dimensions.empty()) return Value::opaque();
    // Axes count from 0, so with three dimensions the layers are axis 2. The empty case has to be
    // excluded first, because the unsigned subtraction would wrap around.
    record(relation::ImageDimension{texture->name, static_cast<std::uint32_t>(texture->dimensions.size() - 1)});
    return axis_value(texture->dimensions.back());
}

}  // namespace qv::shader_check::verify::ir::engine
