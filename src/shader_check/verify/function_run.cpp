// Function runs and where control flow meets: the first frame of a run,
// joining the frames of several paths and folding a nested block's outcome
// into its block's.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "shader_check/verify/determinism_library.hpp"
#include "shader_check/verify/evaluator_site.hpp"

namespace qv::verify::ir::engine {

namespace {

using wgsl::ExpressionKind;

InternalError run_fault(std::string message) { return InternalError{std::move(message)}; }

// Any value of the type; Opaque for a type that cannot be expanded.
Value unconstrained_local(const wgsl::Module& module, wgsl::TypeHandle type) {
    auto v = Value::from_inner(module.types, type, std::nullopt);
    return v ? std::move(*v) : Value::opaque();
}

// Pushes every operand handle of an expression.
void push_operands(const wgsl::Expression& e, std::vector<wgsl::ExpressionHandle>& pending) {
    for (const wgsl::ExpressionHandle h :
         {e.base, e.index_expression, e.operand, e.image, e.sampler, e.coordinate, e.array_index, e.offset, e.level,
          e.gradient_x, e.gradient_y, e.depth_ref, e.sample, e.condition, e.accept, e.reject})
        if (h != wgsl::kNoExpression) pending.push_back(h);
    for (const wgsl::ExpressionHandle h : e.operands)
        if (h != wgsl::kNoExpression) pending.push_back(h);
}

}  // namespace

bool reads_frame_state(const wgsl::Module& module, const wgsl::Function& function, wgsl::ExpressionHandle expression) {
    // Each handle is visited once; the walk touches only the operands, so
    // the set stays as small as the initialiser.
    std::unordered_set<wgsl::ExpressionHandle> seen;
    std::vector<wgsl::ExpressionHandle> pending{expression};
    while (!pending.empty()) {
        const wgsl::ExpressionHandle at = pending.back();
        pending.pop_back();
        if (at >= function.expressions.size() || !seen.insert(at).second) continue;
        const wgsl::Expression& e = function.expressions[at];
        switch (e.kind) {
            case ExpressionKind::Load:
            case ExpressionKind::ImageSample:
            case ExpressionKind::ImageLoad:
            case ExpressionKind::ImageQuery:
            case ExpressionKind::CallResult:
            case ExpressionKind::AtomicResult:
            case ExpressionKind::WorkgroupUniformLoadResult:
            case ExpressionKind::ArrayLength:
            case ExpressionKind::RayQueryProceedResult:
            case ExpressionKind::RayQueryGetIntersection: return true;
            case ExpressionKind::GlobalVariable:
                // Textures and samplers are values held in the frame.
                if (e.index >= module.globals.size() || module.globals[e.index].space == wgsl::AddressSpace::Handle)
                    return true;
                break;
            default: push_operands(e, pending); break;
        }
    }
    return false;
}

Result<Flow, InternalError> Evaluator::run_function(FunctionRef ref, std::vector<Value> arguments,
                                                    std::vector<std::optional<float>> argument_min_abs,
                                                    std::vector<std::optional<float>> argument_min_norm,
                                                    std::vector<Value> globals, AliasList aliases) {
    auto info = ref.info(*module);
    if (!info) return unexpected(info.error());
    const wgsl::Function& function = **info;

    Frame frame;
    frame.arguments = std::move(arguments);
    frame.globals = std::move(globals);
    frame.aliases = std::move(aliases);
    for (std::size_t i = 0; i < argument_min_abs.size(); ++i)
        if (argument_min_abs[i])
            frame.place_abs_min.insert_or_assign(Place{value::Root{value::RootKind::Argument, i}, {}},
                                                 *argument_min_abs[i]);
    for (std::size_t i = 0; i < argument_min_norm.size(); ++i)
        if (argument_min_norm[i] && *argument_min_norm[i] > 0.0f)
            frame.place_relations.insert_or_assign(Place{value::Root{value::RootKind::Argument, i}, {}},
                                                   Relation{relation::NonZeroNorm{}});

    // An initialiser that reads memory takes effect where the declaration
    // stands (statement execution stores it there); its variable cannot be
    // read before, so it starts as any value of its type.
    for (const wgsl::LocalVariable& local : function.locals) {
        if (local.type >= module->types.size()) return unexpected(run_fault("local " + local.name + " has no type"));
        if (local.init == wgsl::kNoExpression) {
            frame.locals.push_back(Value::zero_inner(module->types, local.type));
            continue;
        }
        if (reads_frame_state(*module, function, local.init)) {
            frame.locals.push_back(unconstrained_local(*module, local.type));
            continue;
        }
        auto v = eval_expr(ref, frame, local.init);
        frame.locals.push_back(v ? std::move(*v) : unconstrained_local(*module, local.type));
    }

    if (!holds_library_) holds_library_ = holds_reviewed_determinism_library(source);
    if (ref.kind == FunctionRef::Kind::Function && *holds_library_) {
        std::vector<std::optional<float>> min_abs(frame.arguments.size());
        for (std::size_t i = 0; i < min_abs.size(); ++i) {
            const auto found = frame.place_abs_min.find(Place{value::Root{value::RootKind::Argument, i}, {}});
            if (found != frame.place_abs_min.end()) min_abs[i] = found->second;
        }
        if (auto summary = summarize_determinism_value(ref.index, frame.arguments, min_abs)) {
            std::uint32_t line = 1;
            if (!function.blocks.empty())
                for (const wgsl::Statement& s : function.blocks.front())
                    if (s.kind == wgsl::StatementKind::Return && s.value != wgsl::kNoExpression) {
                        auto at = expression_line(ref, s.value);
                        if (!at) return unexpected(at.error());
                        line = *at;
                        break;
                    }
            Flow flow;
            flow.returns.push_back(Returned{std::move(frame), std::move(*summary), line});
            return flow;
        }
    }

    if (function.blocks.empty()) {
        Flow flow;
        flow.fallthrough.push_back(std::move(frame));
        return flow;
    }
    std::vector<Frame> first;
    first.push_back(std::move(frame));
    return exec_block(ref, 0, std::move(first));
}

std::vector<Frame> Evaluator::coalesce(std::vector<Frame> frames) {
    if (frames.size() <= 1) return frames;
    for (std::size_t i = 1; i < frames.size(); ++i) frames.front().join(frames[i]);
    frames.resize(1);
    return frames;
}

void Evaluator::merge_flow(Flow& block, Flow nested, std::vector<Frame>& next) {
    const auto append = [](auto& to, auto& from) {
        for (auto& item : from) to.push_back(std::move(item));
    };
    append(next, nested.fallthrough);
    append(block.returns, nested.returns);
    append(block.breaks, nested.breaks);
    append(block.continues, nested.continues);
}

void Evaluator::invalidate_block_expressions(const wgsl::Function& function, Frame& frame,
                                             wgsl::BlockHandle block) const {
    // Blocks hold their nested blocks by handle: an explicit stack walks
    // them, however deep the nesting.
    std::vector<wgsl::BlockHandle> pending{block};
    while (!pending.empty()) {
        const wgsl::BlockHandle at = pending.back();
        pending.pop_back();
        if (at >= function.blocks.size()) continue;
        for (const wgsl::Statement& s : function.blocks[at]) {
            switch (s.kind) {
                case wgsl::StatementKind::Emit:
                    for (std::uint64_t h = s.first; h < std::uint64_t{s.first} + s.count; ++h) {
                        frame.values.erase(static_cast<wgsl::ExpressionHandle>(h));
                        frame.expr_relations.erase(static_cast<wgsl::ExpressionHandle>(h));
                    }
                    break;
                case wgsl::StatementKind::Block: pending.push_back(s.body); break;
                case wgsl::StatementKind::If:
                    pending.push_back(s.reject);
                    pending.push_back(s.accept);
                    break;
                case wgsl::StatementKind::Switch:
                    for (const wgsl::SwitchCase& c : s.cases) pending.push_back(c.body);
                    break;
                case wgsl::StatementKind::Loop:
                    pending.push_back(s.continuing);
                    pending.push_back(s.body);
                    break;
                default: break;
            }
        }
    }
}

std::optional<Value> Evaluator::summarize_determinism_value(std::uint32_t function, std::span<const Value> arguments,
                                                            std::span<const std::optional<float>> argument_min_abs) const {
    if (determinism_summary_for_test) return determinism_summary_for_test(*module, function, arguments, argument_min_abs);
    return std::nullopt;
}

std::optional<std::pair<Value, std::optional<Relation>>> Evaluator::summarize_call(
    FunctionRef, const Frame&, std::uint32_t, std::span<const wgsl::ExpressionHandle>, std::span<const Value>,
    std::span<const std::optional<float>>) const {
    return std::nullopt;
}

}  // namespace qv::verify::ir::engine
