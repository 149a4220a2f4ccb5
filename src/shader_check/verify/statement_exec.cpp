// Statement execution: each statement's effect on one abstract frame, in
// the order its parts run, with the alarms of what cannot be modelled. At
// most one frame goes from one statement of a block to the next: the
// frames that continue after a statement are joined there.
#include <algorithm>
#include <limits>
#include <string>

#include "shader_check/verify/evaluator_ops.hpp"
#include "shader_check/verify/evaluator_site.hpp"
#include "shader_check/wgsl/diagnostics.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

using shader_check::wgsl::StatementKind;

// Calls nested deeper than this, or more callee runs than this in one run,
// are not interpreted: a module that was not validated may recurse, and a
// call graph may fan out exponentially.
constexpr std::uint32_t kMaxCallDepth = 64;
// Unlike the call depth, this count is not lowered when a callee returns, so it limits the total
// work and not just the nesting.
constexpr std::uint32_t kMaxCalleeRuns = 20000;
// Blocks nest at most as deep as the parser allows within one function,
// but calls stack those nestings: a call made this deep in blocks is not
// run either, which bounds the native stack a run uses.
constexpr std::uint32_t kMaxCallBlockDepth = 512;

// Counts a block while it executes.
class BlockDepth {
public:
    // The destructor lowers the count on whichever path leaves the block, including the error
    // returns in exec_block. Copying is deleted because a second destructor would lower it twice.
    explicit BlockDepth(std::uint32_t& depth) : depth_(depth) { ++depth_; }
    ~BlockDepth() { --depth_; }
    BlockDepth(const BlockDepth&) = delete;
    BlockDepth& operator=(const BlockDepth&) = delete;

private:
    std::uint32_t& depth_;
};

InternalError statement_fault(std::string message) { return InternalError{std::move(message)}; }

// Two places may share memory: the same root and paths that agree wherever
// both have a step (an unknown index agrees with every index).
bool places_overlap(const Place& a, const Place& b) {
    // Comparing just the common prefix makes a whole overlap its parts: path [2] overlaps [2, 1],
    // in either order. Paths [2] and [3] are disjoint, but an unknown index overlaps both.
    if (!(a.root == b.root)) return false;
    const std::size_t common = std::min(a.path.size(), b.path.size());
    for (std::size_t i = 0; i < common; ++i)
        if (a.path[i] != b.path[i] && a.path[i] != value::kUnknownIndex && b.path[i] != value::kUnknownIndex)
            return false;
    return true;
}

// Integer bitwise operators are not monotonic in their operands, so corner
// values do not bound them: non-negative ranges are bounded by the bits
// their largest values use, anything else may be any value of the type.
std::optional<Value> bitwise_bound(shader_check::wgsl::AtomicFunction fun, const Value& a, const Value& b, shader_check::wgsl::Scalar scalar) {
    const value::IntRange* x = a.as_int();
    const value::IntRange* y = b.as_int();
    if (!x || !y) return std::nullopt;
    if (x->lo >= 0 && y->lo >= 0) {
        // An and cannot set a bit that either operand lacks, so the smaller maximum bounds it. The
        // lower bound is 0 because the operands may share no bits.
        if (fun == shader_check::wgsl::AtomicFunction::And) return Value::of_int(0, std::min(x->hi, y->hi));
        // Grows through 1, 3, 7, 15 until it covers the larger maximum. For operands 4 to 5 and 8
        // to 9 it stops at 15, and an inclusive or gets 8 to 15, which holds 5 | 9 = 13. An
        // exclusive or may cancel bits, so its lower bound is 0.
        std::int64_t all_bits = 0;
        while (all_bits < std::max(x->hi, y->hi)) all_bits = all_bits * 2 + 1;
        // An inclusive or keeps every bit of both operands.
        const std::int64_t least = fun == shader_check::wgsl::AtomicFunction::InclusiveOr ? std::max(x->lo, y->lo) : 0;
        return wrap_to_type(Value::of_int(least, all_bits), scalar);
    }
    return wrap_to_type(Value::of_int(std::numeric_limits<std::int64_t>::min() / 2, std::numeric_limits<std::int64_t>::max() / 2), scalar);
}

// The digest of a call chain one call deeper: the caller, the call's
// expression (its result, else its first argument) and the callee.
std::uint64_t chain_with_call(std::uint64_t chain, FunctionRef caller, const shader_check::wgsl::Statement& call) {
    const shader_check::wgsl::ExpressionHandle at = call.result != shader_check::wgsl::kNoExpression ? call.result
                                      : call.arguments.empty()           ? shader_check::wgsl::kNoExpression
                                                                         : call.arguments.front();
    // Each step folds the next value into the running hash, so the order of the values matters as
    // well as the values themselves.
    const auto mix = [](std::uint64_t h, std::uint64_t v) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        return h * 0xBF58476D1CE4E5B9ull;
    };
    // Functions and entry points are numbered separately, so the kind is mixed in to keep function
    // 0 and entry point 0 apart.
    std::uint64_t h = mix(chain, caller.kind == FunctionRef::Kind::EntryPoint ? 1 : 2);
    h = mix(h, caller.index);
    h = mix(h, at);
    return mix(h, call.function);
}

}  // namespace

// Facts recorded on memory that has just been written no longer hold.
void forget_place_facts(Frame& frame, const Place& written) {
    // Overlap, not equality, decides what goes: writing a whole struct drops the facts about its
    // members, and writing one member drops the facts about the struct.
    std::erase_if(frame.place_relations, [&](const auto& entry) { return places_overlap(entry.first, written); });
    std::erase_if(frame.place_abs_min, [&](const auto& entry) { return places_overlap(entry.first, written); });
    std::erase_if(frame.place_roots, [&](const auto& entry) { return places_overlap(entry.first, written); });
}

// A value of the same shape whose every number may be anything.
Value unconstrained_shape(const Value& v) {
    // Keeps the structure so that later member and index accesses still find lanes and elements;
    // only the numbers and truths inside are widened.
    switch (v.kind()) {
        case Value::Kind::Float: return Value::of_float(domain::Interval::full());
        // An integer value does not record its signedness here, so the range spans the minimum of
        // i32 up to the maximum of u32.
        case Value::Kind::Int: return Value::of_int(-2147483648LL, 4294967295LL);
        case Value::Kind::Bool: return Value::of_bool(true, true);
        case Value::Kind::Composite: {
            std::vector<Value> lanes;
            for (const Value& lane : v.as_composite()->lanes) lanes.push_back(unconstrained_shape(lane));
            return Value::of_composite(std::move(lanes));
        }
        case Value::Kind::Array:
            return Value::of_array(unconstrained_shape(*v.as_array()->element), v.as_array()->length);
        // Only the texels are widened. The image's name and dimensions stay, since writing texels
        // does not resize a texture, and later bounds checks still need them.
        case Value::Kind::Image: {
            const value::ImageValue& image = *v.as_image();
            return Value::of_image(image.name, unconstrained_shape(*image.sample), image.dimensions);
        }
        case Value::Kind::Sampler: return Value::sampler();
        default: return Value::opaque();
    }
}

// Tells which globals must be forgotten when a call is not interpreted. Answering true for too
// many costs precision only; a false for a global that shaders can write would leave a stale range
// in place.
bool writable_global(const shader_check::wgsl::GlobalVariable& global) {
    switch (global.space) {
        case shader_check::wgsl::AddressSpace::Private:
        case shader_check::wgsl::AddressSpace::Workgroup: return true;
        case shader_check::wgsl::AddressSpace::Storage: return global.access.store;
        case shader_check::wgsl::AddressSpace::Handle: return true;  // storage textures
        default: return false;
    }
}

// A handle outside the arena falls back to a default span, so an alarm can be given a line even
// for a malformed statement.
std::uint32_t Evaluator::line_of(const StatementSite& site, shader_check::wgsl::ExpressionHandle expression) const {
    const shader_check::wgsl::ExpressionArena& arena = site.function->expressions;
    const shader_check::wgsl::Span span = expression < arena.size() ? arena.span(expression) : shader_check::wgsl::Span{};
    return shader_check::wgsl::location_of(source, span.begin).line;
}

// Runs the statements in order and sorts the paths: those that go on feed the next statement,
// while breaks, continues and returns collect in the flow. The frames left after the last
// statement become the fall-through. A block handle out of range is an error, not an alarm.
Result<Flow, InternalError> Evaluator::exec_block(FunctionRef ref, shader_check::wgsl::BlockHandle block, std::vector<Frame> frames) {
    auto info = ref.info(*module);
    if (!info) return unexpected(info.error());
    const shader_check::wgsl::Function& function = **info;
    if (block >= function.blocks.size())
        return unexpected(statement_fault("block " + std::to_string(block) + " is not in function " + function.name));
    const BlockDepth counted(block_depth_);
    Flow flow;
    std::vector<Frame> current = std::move(frames);
    for (const shader_check::wgsl::Statement& statement : function.blocks[block]) {
        // Once no path continues, the remaining statements are unreachable. They are not evaluated
        // and so raise no alarms.
        if (current.empty()) break;
        const StatementSite site{ref, &function, &statement};
        std::vector<Frame> next;
        for (Frame& frame : current) {
            auto done = exec_statement(site, std::move(frame), flow, next);
            if (!done) return unexpected(done.error());
        }
        // Joining here keeps the number of frames from doubling with every branch: two arms of an
        // if that both continue are merged before the next statement runs.
        current = coalesce(std::move(next));
    }
    flow.fallthrough = std::move(current);
    return flow;
}

// A frame that continues goes into next, one that leaves the block goes into flow, and one that
// ends goes into neither. Constructs that cannot be modelled raise an alarm; the error result is
// for malformed modules and internal failures.
Result<void, InternalError> Evaluator::exec_statement(const StatementSite& site, Frame frame, Flow& flow,
                                                      std::vector<Frame>& next) {
    const shader_check::wgsl::Statement& s = *site.statement;
    switch (s.kind) {
        case StatementKind::Emit: {
            auto done = exec_emit(site, frame);
            if (!done) return done;
            next.push_back(std::move(frame));
            return {};
        }
        case StatementKind::Block: {
            std::vector<Frame> frames;
            frames.push_back(std::move(frame));
            auto nested = exec_block(site.ref, s.body, std::move(frames));
            if (!nested) return unexpected(nested.error());
            // The nested block's fall-through reaches next, while its other exits join those of
            // the enclosing block.
            merge_flow(flow, std::move(*nested), next);
            return {};
        }
        case StatementKind::If: return exec_if(site, std::move(frame), flow, next);
        case StatementKind::Switch: return exec_switch(site, std::move(frame), flow, next);
        case StatementKind::Loop: {
            auto nested = exec_loop(site.ref, s.body, s.continuing, s.break_if, std::move(frame));
            if (!nested) return unexpected(nested.error());
            merge_flow(flow, std::move(*nested), next);
            return {};
        }
        // The frame is not added to next, so the rest of this block does not run for it; the
        // enclosing loop or switch picks it up from the flow.
        case StatementKind::Break: flow.breaks.push_back(std::move(frame)); return {};
        case StatementKind::Continue: flow.continues.push_back(std::move(frame)); return {};
        case StatementKind::Return: {
            if (s.value == shader_check::wgsl::kNoExpression) {
                flow.returns.push_back(Returned{std::move(frame), std::nullopt, 1});
                return {};
            }
            auto v = eval_expr(site.ref, frame, s.value);
            if (!v) return unexpected(v.error());
            const std::uint32_t line = line_of(site, s.value);
            flow.returns.push_back(Returned{std::move(frame), std::move(*v), line});
            return {};
        }
        // The path ends here: the frame goes into neither next nor flow. A callee whose every path
        // discards therefore reports no return, which exec_call handles.
        case StatementKind::Discard: return {};
        case StatementKind::Barrier: next.push_back(std::move(frame)); return {};
        case StatementKind::Store:
        case StatementKind::ImageStore:
        case StatementKind::Atomic: {
            auto done = s.kind == StatementKind::Store        ? exec_store(site, frame)
                        : s.kind == StatementKind::ImageStore ? exec_image_store(site, frame)
                                                              : exec_atomic(site, frame);
            if (!done) return done;
            next.push_back(std::move(frame));
            return {};
        }
        case StatementKind::Call: return exec_call(site, std::move(frame), next);
        // The frame continues unchanged, without a value for the statement's result, so the alarm
        // is what tells that the effect was not modelled.
        case StatementKind::WorkgroupUniformLoad:
        case StatementKind::RayQuery:
            push_alarm(1, alarm_kind::kUnsupportedIr, "unsupported reachable statement " + statement_debug_text(s));
            next.push_back(std::move(frame));
            return {};
    }
    return unexpected(statement_fault("statement of an unknown kind"));
}

// Evaluates the expressions of one evaluation point in handle order, then gives their values to
// the locals they initialise.
Result<void, InternalError> Evaluator::exec_emit(const StatementSite& site, Frame& frame) {
    const shader_check::wgsl::Statement& s = *site.statement;
    const shader_check::wgsl::Function& function = *site.function;
    // The sum is taken in 64 bits so that a large start and count cannot wrap around and pass the
    // bounds check.
    const std::uint64_t end = std::uint64_t{s.first} + s.count;
    if (end > function.expressions.size()) return unexpected(statement_fault("evaluation point beyond the expressions"));
    for (std::uint64_t h = s.first; h < end; ++h) {
        auto v = eval_expr(site.ref, frame, static_cast<shader_check::wgsl::ExpressionHandle>(h));
        if (!v) return unexpected(v.error());
    }
    for (std::size_t i = 0; i < function.locals.size(); ++i) {
        const shader_check::wgsl::ExpressionHandle init = function.locals[i].init;
        if (init != shader_check::wgsl::kNoExpression && init >= s.first && init < end) take_initialiser(function, frame, init);
    }
    return {};
}

// Sets a local at the moment its initialiser gets a value, which may come from an emit, an atomic
// or a call. Running that statement again, as in a loop body, sets the local again. If the value
// is not known in this frame, the local keeps what it held.
void take_initialiser(const shader_check::wgsl::Function& function, Frame& frame, shader_check::wgsl::ExpressionHandle expression) {
    for (std::size_t i = 0; i < function.locals.size() && i < frame.locals.size(); ++i) {
        if (function.locals[i].init != expression) continue;
        if (const Value* v = known_value(frame, expression)) {
            frame.locals[i] = *v;
            // The empty path names the whole local, so the facts about its members and elements go
            // too.
            forget_place_facts(frame, Place{value::Root{value::RootKind::Local, i}, {}});
        }
    }
}

// Runs each arm the condition allows on its own frame, narrowed by the condition being true or
// false. Testing x < 4 with x in 0 to 9 runs both arms; with x in 0 to 3 only the accepting arm
// runs, and the other raises no alarms.
Result<void, InternalError> Evaluator::exec_if(const StatementSite& site, Frame frame, Flow& flow,
                                               std::vector<Frame>& next) {
    const shader_check::wgsl::Statement& s = *site.statement;
    auto condition = eval_expr(site.ref, frame, s.condition);
    if (!condition) return unexpected(condition.error());
    // Both arms are assumed possible until the condition proves otherwise, so a condition that is
    // not a boolean still has both examined.
    bool accept = true;
    bool reject = true;
    if (const value::Truths* truths = condition->as_bool()) {
        accept = truths->can_true;
        reject = truths->can_false;
    } else {
        push_alarm(line_of(site, s.condition), alarm_kind::kUnsupportedIr, "if condition is not boolean");
    }
    if (accept) {
        // The accepting arm works on a copy because the rejecting arm needs the frame without the
        // first refinement. The second arm can then consume the original.
        Frame copy = frame;
        refine_condition(site.ref, copy, s.condition, true);
        std::vector<Frame> frames;
        frames.push_back(std::move(copy));
        auto nested = exec_block(site.ref, s.accept, std::move(frames));
        if (!nested) return unexpected(nested.error());
        merge_flow(flow, std::move(*nested), next);
    }
    if (reject) {
        refine_condition(site.ref, frame, s.condition, false);
        std::vector<Frame> frames;
        frames.push_back(std::move(frame));
        auto nested = exec_block(site.ref, s.reject, std::move(frames));
        if (!nested) return unexpected(nested.error());
        merge_flow(flow, std::move(*nested), next);
    }
    return {};
}

// Enters each case the selector's range allows, from a fresh copy of the incoming frame, and joins
// the frames that leave the switch. The selector is not narrowed inside a case.
Result<void, InternalError> Evaluator::exec_switch(const StatementSite& site, Frame frame, Flow& flow,
                                                   std::vector<Frame>& next) {
    const shader_check::wgsl::Statement& s = *site.statement;
    auto selector = eval_expr(site.ref, frame, s.selector);
    if (!selector) return unexpected(selector.error());
    const value::IntRange* range = selector->as_int();
    // A selector in 1 to 3 enters the cases 1, 2 and 3 and the default. The default is entered
    // even if the listed cases cover the range, and a selector without an integer range enters
    // every case.
    const auto enterable = [&](const shader_check::wgsl::SwitchCase& c) {
        if (c.value_kind == shader_check::wgsl::SwitchCase::Value::Default || !range) return true;
        // The case value is stored as raw bits: 0xFFFFFFFF means -1 for a signed case and
        // 4294967295 for an unsigned one, so it must be widened according to its kind.
        const std::int64_t v = c.value_kind == shader_check::wgsl::SwitchCase::Value::I32
                                   ? std::int64_t{static_cast<std::int32_t>(c.value)}
                                   : std::int64_t{c.value};
        return range->lo <= v && v <= range->hi;
    };
    Flow chosen;
    for (std::size_t i = 0; i < s.cases.size(); ++i) {
        if (!enterable(s.cases[i])) continue;
        std::vector<Frame> frames;
        frames.push_back(frame);
        // A chain of fall-through cases runs from the entered case on; the
        // loop ends at the case that does not fall through.
        for (std::size_t at = i; at < s.cases.size(); ++at) {
            auto body = exec_block(site.ref, s.cases[at].body, std::move(frames));
            if (!body) return unexpected(body.error());
            for (Returned& r : body->returns) chosen.returns.push_back(std::move(r));
            for (Frame& f : body->continues) chosen.continues.push_back(std::move(f));
            // A break leaves just the switch, so it becomes fall-through of the whole statement.
            // Continues and returns concern an outer loop or the function and are passed on as
            // they are.
            for (Frame& f : body->breaks) chosen.fallthrough.push_back(std::move(f));
            // The chain also stops when no path reaches the end of the body, since nothing is left
            // to carry into the next case.
            if (!s.cases[at].fall_through || body->fallthrough.empty()) {
                for (Frame& f : body->fallthrough) chosen.fallthrough.push_back(std::move(f));
                break;
            }
            frames = std::move(body->fallthrough);
        }
    }
    chosen.fallthrough = coalesce(std::move(chosen.fallthrough));
    merge_flow(flow, std::move(chosen), next);
    return {};
}

// Evaluates the pointer and then the value, writes memory, and updates the facts recorded about
// the place written.
Result<void, InternalError> Evaluator::exec_store(const StatementSite& site, Frame& frame) {
    const shader_check::wgsl::Statement& s = *site.statement;
    auto pointer = eval_expr(site.ref, frame, s.pointer);
    if (!pointer) return unexpected(pointer.error());
    auto v = eval_expr(site.ref, frame, s.value);
    if (!v) return unexpected(v.error());
    // Copied out of the frame before memory and facts change, because the erasures below could
    // remove what the pointer refers to.
    std::optional<Relation> carried;
    if (const Relation* relation = expression_relation(frame, s.value)) carried = *relation;
    if (!store(frame, *pointer, std::move(*v)))
        push_alarm(line_of(site, s.pointer), alarm_kind::kUnsupportedIr, "store target is not a supported pointer");
    if (const Place* place = pointer->as_pointer()) {
        const Place written = *place;
        // The old facts must go before the new relation is added. In the opposite order the new
        // entry would be erased at once, since a place overlaps itself.
        forget_place_facts(frame, written);
        if (carried) frame.place_relations.insert_or_assign(written, std::move(*carried));
    }
    return {};
}

Result<void, InternalError> Evaluator::exec_image_store(const StatementSite& site, Frame& frame) {
    const shader_check::wgsl::Statement& s = *site.statement;
    auto image = eval_expr(site.ref, frame, s.image);
    if (!image) return unexpected(image.error());
    auto coordinate = eval_expr(site.ref, frame, s.coordinate);
    if (!coordinate) return unexpected(coordinate.error());
    std::optional<shader_check::wgsl::ExpressionHandle> array_index;
    Value texel = *coordinate;
    if (s.array_index != shader_check::wgsl::kNoExpression) {
        auto layer = eval_expr(site.ref, frame, s.array_index);
        if (!layer) return unexpected(layer.error());
        array_index = s.array_index;
        // The layer is checked as one more coordinate: (x, y) with layer n becomes (x, y, n),
        // matching the extra dimension seeded for arrayed images. A scalar coordinate is first
        // made into a two-lane value.
        if (value::Composite* lanes = texel.as_composite())
            lanes->lanes.push_back(std::move(*layer));
        else
            texel = Value::of_composite({std::move(texel), std::move(*layer)});
    }
    // The texel written must lie in the image, as for a read of it.
    auto checked = image_load(site.ref, frame, s.coordinate, *image, s.coordinate, texel, array_index);
    // The texel that was read is not used; the read is made for its bounds alarms, and just its
    // error result matters here.
    if (!checked) return unexpected(checked.error());
    auto v = eval_expr(site.ref, frame, s.value);
    if (!v) return unexpected(v.error());
    const std::optional<Place> place = place_of_expr(*site.function, s.image);
    if (!place || place->root.kind != value::RootKind::Global) {
        push_alarm(line_of(site, s.image), alarm_kind::kUnsupportedIr, "textureStore target is not a global image");
        return {};
    }
    if (place->root.index < frame.globals.size())
        if (auto* target = std::get_if<value::ImageValue>(&frame.globals[place->root.index].payload()))
            *target->sample = std::move(*v);
    return {};
}

// Reads the old value, computes the new one from it and the operand, stores that, and binds the
// old value to the statement's result. The order matters because the result is the memory's
// content from before the update.
Result<void, InternalError> Evaluator::exec_atomic(const StatementSite& site, Frame& frame) {
    const shader_check::wgsl::Statement& s = *site.statement;
    auto pointer = eval_expr(site.ref, frame, s.pointer);
    if (!pointer) return unexpected(pointer.error());
    // Memory that cannot be loaded is treated as opaque, so the statement goes on with an unknown
    // old value instead of stopping.
    Value old = load(frame, *pointer).value_or(Value::opaque());
    auto operand = eval_expr(site.ref, frame, s.value);
    if (!operand) return unexpected(operand.error());

    const std::vector<shader_check::wgsl::TypeHandle>& types = site.function->expression_types;
    // The operand's type supplies the width and signedness used for wrapping. It stays empty if
    // the operand has no recorded scalar type, and the bitwise operations are then not computed.
    std::optional<shader_check::wgsl::Scalar> scalar;
    if (s.value < types.size() && types[s.value] < module->types.size() &&
        module->types[types[s.value]].kind == shader_check::wgsl::TypeKind::Scalar)
        scalar = module->types[types[s.value]].scalar;
    // The arithmetic is done on 64-bit ranges, so it can leave the 32-bit type: a u32 counter with
    // maximum 4294967295 plus 1 reaches 4294967296. Hence the result is wrapped to the type when
    // that is known.
    const auto integer = [&](Value::IntOp op) -> std::optional<Value> {
        auto v = Value::binary_int(op, old, *operand);
        if (v && scalar) return wrap_to_type(std::move(*v), *scalar);
        return v;
    };
    std::optional<Value> updated;
    // A compare-exchange skips this switch and so has no updated value, which leads to the alarm
    // below.
    if (s.compare == shader_check::wgsl::kNoExpression) {
        switch (s.atomic) {
            case shader_check::wgsl::AtomicFunction::Add: updated = integer(Value::IntOp::Add); break;
            case shader_check::wgsl::AtomicFunction::Subtract: updated = integer(Value::IntOp::Sub); break;
            case shader_check::wgsl::AtomicFunction::Min: updated = integer(Value::IntOp::Min); break;
            case shader_check::wgsl::AtomicFunction::Max: updated = integer(Value::IntOp::Max); break;
            case shader_check::wgsl::AtomicFunction::And:
            case shader_check::wgsl::AtomicFunction::ExclusiveOr:
            case shader_check::wgsl::AtomicFunction::InclusiveOr:
                if (scalar) updated = bitwise_bound(s.atomic, old, *operand, *scalar);
                break;
            case shader_check::wgsl::AtomicFunction::Exchange: updated = *operand; break;
        }
    }
    // Also reached when an operation yields no value, such as a bitwise one on something without
    // an integer range. The statement then stops before the store, and its result is not bound.
    if (!updated) {
        push_alarm(line_of(site, s.pointer), alarm_kind::kUnsupportedIr, "compare-exchange atomic is not yet interpreted");
        return {};
    }
    if (!store(frame, *pointer, std::move(*updated)))
        push_alarm(line_of(site, s.pointer), alarm_kind::kUnsupportedIr, "atomic target is not a supported pointer");
    if (const Place* place = pointer->as_pointer()) forget_place_facts(frame, *place);
    if (s.result != shader_check::wgsl::kNoExpression) {
        // The result gets its value here and not in an emit, so a local initialised by it has to
        // be filled in here as well.
        frame.values.insert_or_assign(s.result, std::move(old));
        take_initialiser(*site.function, frame, s.result);
    }
    return {};
}

// Handles a call in three ways, tried in order: a summary of the callee, a fully widened result
// when a limit is reached, or a run of its body. Pointer arguments and globals are carried into a
// run and copied back for each return.
Result<void, InternalError> Evaluator::exec_call(const StatementSite& site, Frame frame, std::vector<Frame>& next) {
    const shader_check::wgsl::Statement& s = *site.statement;
    // These lower bounds come from facts in the caller's frame, which the callee cannot see, so
    // they are worked out here and passed along beside the argument values.
    std::vector<std::optional<float>> min_abs;
    std::vector<std::optional<float>> min_norm;
    for (const shader_check::wgsl::ExpressionHandle a : s.arguments) min_abs.push_back(abs_min_for_expr(site.ref, frame, a));
    for (const shader_check::wgsl::ExpressionHandle a : s.arguments) min_norm.push_back(norm_min_for_expr(site.ref, frame, a));
    std::vector<Value> arguments;
    for (const shader_check::wgsl::ExpressionHandle a : s.arguments) {
        auto v = eval_expr(site.ref, frame, a);
        if (!v) return unexpected(v.error());
        arguments.push_back(std::move(*v));
    }
    // A pointer argument reaches the callee as an alias slot holding what
    // it points to; the slot's final value is written back.
    AliasList aliases;
    // With two pointer arguments the first gets slot 0 and the second slot 1. The place must be
    // copied into the list before the argument is overwritten, because place points into that
    // argument.
    for (Value& argument : arguments) {
        const Place* place = argument.as_pointer();
        if (!place) continue;
        Value pointee = load(frame, argument).value_or(Value::opaque());
        aliases.emplace_back(*place, std::move(pointee));
        argument = Value::pointer(Place{value::Root{value::RootKind::Alias, aliases.size() - 1}, {}});
    }
    // A summary replaces the run: the caller's memory is left alone, and the result and its
    // relation, if it has one, are recorded directly.
    if (auto summary = summarize_call(site.ref, frame, s.function, s.arguments, arguments, min_abs)) {
        if (s.result != shader_check::wgsl::kNoExpression) {
            frame.values.insert_or_assign(s.result, std::move(summary->first));
            if (summary->second) frame.expr_relations.insert_or_assign(s.result, std::move(*summary->second));
            take_initialiser(*site.function, frame, s.result);
        }
        next.push_back(std::move(frame));
        return {};
    }
    // The handle is checked before it indexes the functions, so a malformed module gives an error
    // and not an out-of-range read.
    if (s.function >= module->functions.size()) return unexpected(statement_fault("call of a function not in the module"));
    const shader_check::wgsl::Function& callee = module->functions[s.function];

    const bool too_heavy = carried_scalars_ >= kMaxCarriedScalars;
    if (call_depth_ >= kMaxCallDepth || callee_runs_ >= kMaxCalleeRuns || block_depth_ > kMaxCallBlockDepth ||
        too_heavy) {
        // Not interpreted: the callee may have written any memory it reaches.
        push_alarm(1, alarm_kind::kUnsupportedIr,
                   too_heavy ? "calls carry too much state to evaluate" : "calls nest too deeply to evaluate");
        // Globals that shaders cannot write, such as uniforms, keep their ranges. The others lose
        // their ranges and their facts, since keeping either would claim something about memory
        // the callee may have changed.
        for (std::size_t g = 0; g < frame.globals.size() && g < module->globals.size(); ++g) {
            if (!writable_global(module->globals[g])) continue;
            frame.globals[g] = unconstrained_shape(frame.globals[g]);
            forget_place_facts(frame, Place{value::Root{value::RootKind::Global, g}, {}});
        }
        // The callee may also have written through its pointer arguments, so the places they point
        // to in the caller are widened too.
        for (const auto& [place, pointee] : aliases) {
            if (Value* slot = frame.root_mut(place.root)) slot->weak_write_path(place.path, unconstrained_shape(pointee));
            forget_place_facts(frame, place);
        }
        // The result still needs a value for the expressions that use it. It gets the widest value
        // of its declared type, or an opaque one if that cannot be built.
        if (s.result != shader_check::wgsl::kNoExpression && callee.result && callee.result->type < module->types.size()) {
            auto any = Value::from_inner(module->types, callee.result->type, std::nullopt);
            frame.values.insert_or_assign(s.result, any ? std::move(*any) : Value::opaque());
            take_initialiser(*site.function, frame, s.result);
        }
        next.push_back(std::move(frame));
        return {};
    }

    // The depth is lowered again after the run, but the run count and the carried weight keep
    // growing. Three calls from frames of weight 100 add 300 to the weight, even if they are made
    // one after another.
    ++call_depth_;
    ++callee_runs_;
    carried_scalars_ += frame.scalar_weight();
    // Saved so that calls made later by this caller extend its own chain and not the callee's. It
    // is restored before the error check, so a failed run leaves the chain and depth as they were.
    const std::uint64_t caller_chain = call_chain_;
    call_chain_ = chain_with_call(call_chain_, site.ref, s);
    // The callee starts from the globals as they stand at the call. The caller's frame is kept,
    // because its locals and known values are needed again after the return.
    auto run = run_function(FunctionRef::function(s.function), std::move(arguments), min_abs, min_norm, frame.globals,
                            std::move(aliases));
    call_chain_ = caller_chain;
    --call_depth_;
    if (!run) return unexpected(run.error());
    // The front end adds no return at the end of a body that has no result:
    // a path that reaches the end returns there.
    for (Frame& end : run->fallthrough) run->returns.push_back(Returned{std::move(end), std::nullopt, 1});
    // Happens, for instance, when all of the callee's paths discard. The caller then continues
    // with its frame as it was before the call, without a result value, and the alarm reports it.
    if (run->returns.empty()) {
        push_alarm(1, alarm_kind::kUnsupportedIr,
                   "called function " + debug_quoted(callee.name) + " has no reachable return");
        next.push_back(std::move(frame));
        return {};
    }
    // Each return gives its own copy of the caller's frame, so that a result stays paired with the
    // memory of the path that produced it. The copies are joined later, in exec_block.
    for (Returned& r : run->returns) {
        Frame after = frame;
        // The comparison has to come before the globals are replaced. A global that comes back
        // equal keeps its facts; one that differs loses them.
        for (std::size_t g = 0; g < after.globals.size() && g < r.frame.globals.size(); ++g)
            if (!(after.globals[g] == r.frame.globals[g]))
                forget_place_facts(after, Place{value::Root{value::RootKind::Global, g}, {}});
        after.globals = std::move(r.frame.globals);
        // Writes each slot's final value back to the place the caller's pointer named. That place
        // may itself be an alias slot, when the caller passes on a pointer parameter of its own.
        for (auto& [place, v] : r.frame.aliases) {
            Value* slot = after.root_mut(place.root);
            if (!slot) continue;
            forget_place_facts(after, place);
            slot->write_path(place.path, std::move(v));
        }
        // A path that returned no value leaves the result unbound. Otherwise the value is recorded
        // like an evaluated expression and may initialise a local.
        if (s.result != shader_check::wgsl::kNoExpression && r.value) {
            after.values.insert_or_assign(s.result, std::move(*r.value));
            take_initialiser(*site.function, after, s.result);
        }
        next.push_back(std::move(after));
    }
    return {};
}

}  // namespace qv::shader_check::verify::ir::engine
