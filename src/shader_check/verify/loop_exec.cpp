// A loop runs pass after pass from an abstract head state until that state
// stops changing. The first passes join exactly, so a short counting loop is
// followed value by value; later heads are widened so that a bound still
// growing jumps to its threshold and the state settles. Every way out met on
// any pass (breaks, a true break-if, returns) is part of the outcome.
#include <algorithm>
#include <cstdint>
#include <string>

#include "shader_check/verify/evaluator_site.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

// Passes over all loops of one evaluator: nested loops multiply their
// passes, so a deep nest is cut off instead of running for ages.
constexpr std::uint32_t kMaxLoopPassesPerEvaluator = 20000;

// Heads of these passes are plain joins; later ones are widened.
constexpr std::uint32_t kExactLoopPasses = 4;
// Changed passes after which the loop gives up.
constexpr std::uint32_t kLastLoopPass = 8;

// The two vectors must be different ones, since growing the one being walked would break the loop.
// The source is cleared so that no moved-from frame is left to be run.
void append_frames(std::vector<Frame>& to, std::vector<Frame>& from) {
    for (Frame& f : from) to.push_back(std::move(f));
    from.clear();
}

}  // namespace

namespace {

using shader_check::wgsl::StatementKind;

// What a block may write, as roots; `everything` when a write goes through
// a pointer whose root is not known.
struct WrittenRoots {
    // Known targets, each listed once. The flags below stand for whole groups, which are spelled
    // out only when a frame is at hand to count them.
    std::vector<value::Root> roots;
    bool all_aliases = false;
    bool all_writable_globals = false;
    bool everything = false;

    // The linear search keeps a root written in several places from being reset more than once.
    void add(const value::Root& root) {
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    }
};

// The variable a pointer expression starts from, through every access.
std::optional<value::Root> pointer_root(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle expression) {
    shader_check::wgsl::ExpressionHandle at = expression;
    // Each access leads to its base until a variable is met, so a field of an array element ends
    // at the array's variable. Any other kind of expression, or a handle outside the function,
    // leaves the root unknown.
    while (at < function.expressions.size()) {
        const shader_check::wgsl::Expression& e = function.expressions[at];
        switch (e.kind) {
            case shader_check::wgsl::ExpressionKind::FunctionArgument: return value::Root{value::RootKind::Argument, e.index};
            case shader_check::wgsl::ExpressionKind::GlobalVariable: return value::Root{value::RootKind::Global, e.index};
            case shader_check::wgsl::ExpressionKind::LocalVariable: return value::Root{value::RootKind::Local, e.index};
            case shader_check::wgsl::ExpressionKind::Access:
            case shader_check::wgsl::ExpressionKind::AccessIndex: at = e.base; break;
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

void note_pointer_write(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle pointer, WrittenRoots& written) {
    const auto root = pointer_root(function, pointer);
    // An unknown target could be any memory, so it has to count as a write to everything; dropping
    // it would let a stale value survive.
    if (!root) {
        written.everything = true;
    } else if (root->kind == value::RootKind::Argument) {
        written.all_aliases = true;  // a pointer parameter writes its caller's memory
    } else {
        written.add(*root);
    }
}

// An expression without a valid recorded type counts as no pointer.
bool is_pointer_typed(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle e) {
    return e < function.expression_types.size() && function.expression_types[e] < module.types.size() &&
           module.types[function.expression_types[e]].kind == shader_check::wgsl::TypeKind::Pointer;
}

// Walks nested blocks with a worklist. No condition is evaluated: both arms of a branch and all
// cases of a switch count, as the answer must cover whichever path a pass takes.
WrittenRoots written_roots(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                           std::span<const shader_check::wgsl::BlockHandle> blocks) {
    WrittenRoots written;
    std::vector<shader_check::wgsl::BlockHandle> pending(blocks.begin(), blocks.end());
    while (!pending.empty()) {
        const shader_check::wgsl::BlockHandle at = pending.back();
        pending.pop_back();
        if (at >= function.blocks.size()) continue;
        for (const shader_check::wgsl::Statement& s : function.blocks[at]) {
            switch (s.kind) {
                case StatementKind::Block: pending.push_back(s.body); break;
                case StatementKind::If:
                    pending.push_back(s.accept);
                    pending.push_back(s.reject);
                    break;
                case StatementKind::Switch:
                    for (const shader_check::wgsl::SwitchCase& c : s.cases) pending.push_back(c.body);
                    break;
                case StatementKind::Loop:
                    pending.push_back(s.body);
                    pending.push_back(s.continuing);
                    break;
                case StatementKind::Store:
                case StatementKind::Atomic: note_pointer_write(function, s.pointer, written); break;
                case StatementKind::ImageStore: {
                    // Only an image rooted in a global is noted here; other roots add nothing.
                    const auto root = pointer_root(function, s.image);
                    if (root && root->kind == value::RootKind::Global) written.add(*root);
                    break;
                }
                // The callee's body is not opened. It is taken to write every writable global and
                // whatever its pointer arguments reach.
                case StatementKind::Call:
                    written.all_writable_globals = true;
                    for (const shader_check::wgsl::ExpressionHandle a : s.arguments)
                        if (is_pointer_typed(module, function, a)) note_pointer_write(function, a, written);
                    break;
                default: break;
            }
        }
    }
    return written;
}

}  // namespace

// Gives every slot the blocks may write a value that no longer depends on earlier passes.
// Resetting too much only costs precision, while a missed slot would let the head claim a value
// that a later pass changes.
void Evaluator::forget_written_roots(const shader_check::wgsl::Function& function, Frame& frame,
                                     std::span<const shader_check::wgsl::BlockHandle> blocks) const {
    const WrittenRoots written = written_roots(*module, function, blocks);
    std::vector<value::Root> roots = written.roots;
    if (written.everything) {
        for (std::uint64_t i = 0; i < frame.locals.size(); ++i) roots.push_back({value::RootKind::Local, i});
    }
    // The globals are bounded by both lists, since the frame's slot and the module's declaration
    // are needed under one index.
    if (written.everything || written.all_writable_globals)
        for (std::uint64_t g = 0; g < frame.globals.size() && g < module->globals.size(); ++g)
            if (writable_global(module->globals[g])) roots.push_back({value::RootKind::Global, g});
    if (written.everything || written.all_aliases)
        for (std::uint64_t a = 0; a < frame.aliases.size(); ++a) roots.push_back({value::RootKind::Alias, a});
    for (const value::Root& root : roots) {
        Value* slot = frame.root_mut(root);
        if (!slot) continue;
        // A value built from the declared type is preferred. Aliases, globals in the handle space
        // and types that yield no value fall back to the shape of what the slot holds now.
        std::optional<Value> any;
        if (root.kind == value::RootKind::Local && root.index < function.locals.size() &&
            function.locals[root.index].type < module->types.size()) {
            if (auto v = Value::from_inner(module->types, function.locals[root.index].type, std::nullopt)) any = std::move(*v);
        } else if (root.kind == value::RootKind::Global && root.index < module->globals.size() &&
                   module->globals[root.index].space != shader_check::wgsl::AddressSpace::Handle &&
                   module->globals[root.index].type < module->types.size()) {
            if (auto v = Value::from_inner(module->types, module->globals[root.index].type, std::nullopt)) any = std::move(*v);
        }
        *slot = any ? std::move(*any) : unconstrained_shape(*slot);
        // Facts must go together with the value: a recorded i < n means nothing once i or n may
        // have changed.
        forget_place_facts(frame, Place{root, {}});
    }
}

// Exits pile up in out across the passes, while head is the one state each pass starts from. The
// loop ends when no frame comes back, when the head repeats, after the cut-off pass, or at the
// pass limit.
Result<Flow, InternalError> Evaluator::exec_loop(FunctionRef ref, shader_check::wgsl::BlockHandle body, shader_check::wgsl::BlockHandle continuing,
                                                 shader_check::wgsl::ExpressionHandle break_if, Frame frame) {
    auto info = ref.info(*module);
    if (!info) return unexpected(info.error());
    const shader_check::wgsl::Function& function = **info;
    Frame head = std::move(frame);
    std::uint32_t passes = 0;
    Flow out;
    bool cut_off = false;
    for (;;) {
        // Both counters belong to the evaluator and are not reset here, so an inner loop run again
        // and again by an outer one draws on the same budget.
        const bool too_many = loop_passes_ >= kMaxLoopPassesPerEvaluator;
        // The flag keeps the alarm and the reset to one per loop, although the counters stay over
        // their limits.
        if (!cut_off && (too_many || carried_scalars_ >= kMaxCarriedScalars)) {
            // One last pass from a head where everything the loop may
            // write holds any value: every later state is inside it.
            push_alarm(1, alarm_kind::kUnsupportedIr,
                       too_many ? "loops nest too deeply to evaluate" : "loops carry too much state to evaluate");
            const shader_check::wgsl::BlockHandle blocks[] = {body, continuing};
            forget_written_roots(function, head, blocks);
            cut_off = true;
        }
        ++loop_passes_;
        carried_scalars_ += head.scalar_weight();
        // The pass works on a copy because head is still needed unchanged, for widening and for
        // the comparison at the end.
        Frame start = head;
        // Results computed for these blocks on an earlier pass must not be taken for this one's,
        // so they are dropped before the blocks run.
        invalidate_block_expressions(function, start, body);
        invalidate_block_expressions(function, start, continuing);
        std::vector<Frame> starts;
        starts.push_back(std::move(start));
        auto ran_body = exec_block(ref, body, std::move(starts));
        if (!ran_body) return unexpected(ran_body.error());
        for (Returned& r : ran_body->returns) out.returns.push_back(std::move(r));
        // A break leaves without running the continuing block, whereas continues join the frames
        // that reached the end of the body and do run it.
        append_frames(out.fallthrough, ran_body->breaks);
        std::vector<Frame> onward = std::move(ran_body->fallthrough);
        append_frames(onward, ran_body->continues);

        auto ran_continuing = exec_block(ref, continuing, std::move(onward));
        if (!ran_continuing) return unexpected(ran_continuing.error());
        for (Returned& r : ran_continuing->returns) out.returns.push_back(std::move(r));
        append_frames(out.fallthrough, ran_continuing->breaks);
        std::vector<Frame> back = std::move(ran_continuing->fallthrough);
        append_frames(back, ran_continuing->continues);

        // The condition is evaluated after the continuing block, for each frame by itself. One
        // that may be either true or false, or is unknown, sends the frame both ways.
        if (break_if != shader_check::wgsl::kNoExpression) {
            std::vector<Frame> staying;
            for (Frame& f : back) {
                auto condition = eval_expr(ref, f, break_if);
                if (!condition) return unexpected(condition.error());
                const value::Truths* truths = condition->as_bool();
                if (!truths || truths->can_true) {
                    // Copied before any refinement, so that what is learnt from leaving does not
                    // leak into the frame that stays.
                    Frame leaving = f;
                    refine_condition(ref, leaving, break_if, true);
                    out.fallthrough.push_back(std::move(leaving));
                }
                if (!truths || truths->can_false) {
                    refine_condition(ref, f, break_if, false);
                    staying.push_back(std::move(f));
                }
            }
            back = std::move(staying);
        }
        // With no frame left the loop has ended by itself. After the cut-off there is nothing to
        // compare, since the head already covered every later state.
        if (back.empty() || cut_off) return out;

        Frame joined = std::move(back.back());
        back.pop_back();
        for (const Frame& f : back) joined.join(f);
        // The exact join leaves out the old head, so a counter moves from 0 to 1 instead of
        // spreading to 0 to 1. Counting up to 3 meets heads 0, 1, 2 and 3 and leaves on the fourth
        // pass, before widening starts.
        Frame next = passes < kExactLoopPasses ? std::move(joined) : head.widened(joined);
        // An unchanged head would only repeat this pass, so all exits are known. If none was met,
        // the loop cannot be left.
        if (next == head) {
            if (out.fallthrough.empty() && out.returns.empty())
                push_alarm(1, alarm_kind::kLoopWidening, "loop has no reachable exit after abstract-state convergence");
            return out;
        }
        head = std::move(next);
        // Only passes that changed the head count: four exact ones, then four widened. The exits
        // found so far are still returned with the alarm.
        if (++passes == kLastLoopPass) {
            push_alarm(1, alarm_kind::kLoopWidening, "loop abstract state did not converge after widening");
            return out;
        }
    }
}

}  // namespace qv::shader_check::verify::ir::engine
