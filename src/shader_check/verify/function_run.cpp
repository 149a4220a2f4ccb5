// Function runs and where control flow meets: the first frame of a run,
// joining the frames of several paths and folding a nested block's outcome
// into its block's.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "shader_check/verify/determinism_library.hpp"
#include "shader_check/verify/determinism_summary.hpp"
#include "shader_check/verify/reviewed_shader_tables.hpp"
#include "shader_check/verify/evaluator_site.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

// Every library helper's barriers OR det_zu into their bits: the summaries
// hold while it is 0, not after det_seed may have stored 1 there.
bool determinism_zero_holds(const shader_check::wgsl::Module& module, const Frame& frame) {
    // Module globals and frame globals are parallel lists, so one index gives both the name and
    // the value. The first global with this name decides, and a value that is not an integer range
    // counts as not zero. A module without such a global has nothing to disturb the summaries.
    for (std::size_t g = 0; g < module.globals.size() && g < frame.globals.size(); ++g)
        if (module.globals[g].name == "det_zu") {
            const value::IntRange* z = frame.globals[g].as_int();
            return z && z->lo == 0 && z->hi == 0;
        }
    return true;
}

using shader_check::wgsl::ExpressionKind;

InternalError run_fault(std::string message) { return InternalError{std::move(message)}; }

// Any value of the type; Opaque for a type that cannot be expanded.
Value unconstrained_local(const shader_check::wgsl::Module& module, shader_check::wgsl::TypeHandle type) {
    auto v = Value::from_inner(module.types, type, std::nullopt);
    return v ? std::move(*v) : Value::opaque();
}

// Pushes every operand handle of an expression.
void push_operands(const shader_check::wgsl::Expression& e, std::vector<shader_check::wgsl::ExpressionHandle>& pending) {
    // A slot that an expression does not use holds `kNoExpression`, so one list serves every kind
    // without a switch. Handles may be pushed twice; the caller filters repeats.
    for (const shader_check::wgsl::ExpressionHandle h :
         {e.base, e.index_expression, e.operand, e.image, e.sampler, e.coordinate, e.array_index, e.offset, e.level,
          e.gradient_x, e.gradient_y, e.depth_ref, e.sample, e.condition, e.accept, e.reject})
        if (h != shader_check::wgsl::kNoExpression) pending.push_back(h);
    for (const shader_check::wgsl::ExpressionHandle h : e.operands)
        if (h != shader_check::wgsl::kNoExpression) pending.push_back(h);
}

}  // namespace

// Walks the operands from the given expression and stops with true at the first one whose value
// depends on memory, an image or the result of a statement. `run_function` uses the answer to
// decide whether a local's initialiser can be evaluated before any statement has run.
bool reads_frame_state(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle expression) {
    // Each handle is visited once; the walk touches only the operands, so
    // the set stays as small as the initialiser.
    std::unordered_set<shader_check::wgsl::ExpressionHandle> seen;
    std::vector<shader_check::wgsl::ExpressionHandle> pending{expression};
    while (!pending.empty()) {
        const shader_check::wgsl::ExpressionHandle at = pending.back();
        pending.pop_back();
        // Handles outside the function's table are skipped. The set also stops shared operands
        // from being walked again: in a product of an expression with itself, the operand is
        // pushed twice and expanded once.
        if (at >= function.expressions.size() || !seen.insert(at).second) continue;
        const shader_check::wgsl::Expression& e = function.expressions[at];
        switch (e.kind) {
            // These kinds settle the question by themselves, so their operands are not examined.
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
            // For other address spaces the bare expression only names the memory; reading it takes
            // a `Load`, which is caught above. An index outside the module's globals is answered
            // with true, the cautious side.
            case ExpressionKind::GlobalVariable:
                // Textures and samplers are values held in the frame.
                if (e.index >= module.globals.size() || module.globals[e.index].space == shader_check::wgsl::AddressSpace::Handle)
                    return true;
                break;
            default: push_operands(e, pending); break;
        }
    }
    return false;
}

// Builds the entry frame, then either answers with a reviewed summary or executes block 0. The
// frame is filled in a fixed order: arguments, globals and aliases first, then the facts about
// arguments, then the locals, whose initialisers are evaluated against what is already there.
Result<Flow, InternalError> Evaluator::run_function(FunctionRef ref, std::vector<Value> arguments,
                                                    std::vector<std::optional<float>> argument_min_abs,
                                                    std::vector<std::optional<float>> argument_min_norm,
                                                    std::vector<Value> globals, AliasList aliases) {
    auto info = ref.info(*module);
    if (!info) return unexpected(info.error());
    const shader_check::wgsl::Function& function = **info;

    Frame frame;
    frame.arguments = std::move(arguments);
    frame.globals = std::move(globals);
    frame.aliases = std::move(aliases);
    // The bound is attached to the whole argument, hence the empty path. An argument without a
    // bound gets no entry, which means unknown and not zero.
    for (std::size_t i = 0; i < argument_min_abs.size(); ++i)
        if (argument_min_abs[i])
            frame.place_abs_min.insert_or_assign(Place{value::Root{value::RootKind::Argument, i}, {}},
                                                 *argument_min_abs[i]);
    // Only a strictly positive minimum proves the norm non-zero: 0.25 records the fact, while 0 or
    // NaN fails the comparison and records nothing. The size of the minimum is not kept.
    for (std::size_t i = 0; i < argument_min_norm.size(); ++i)
        if (argument_min_norm[i] && *argument_min_norm[i] > 0.0f)
            frame.place_relations.insert_or_assign(Place{value::Root{value::RootKind::Argument, i}, {}},
                                                   Relation{relation::NonZeroNorm{}});

    // An initialiser that reads memory takes effect where the declaration
    // stands (statement execution stores it there); its variable cannot be
    // read before, so it starts as any value of its type.
    for (const shader_check::wgsl::LocalVariable& local : function.locals) {
        if (local.type >= module->types.size()) return unexpected(run_fault("local " + local.name + " has no type"));
        // WGSL zero-initialises a variable declared without an initialiser. Each pass of this loop
        // that goes on pushes exactly one value, which keeps `frame.locals` aligned with
        // `function.locals`, so a `Local` root finds its slot by index.
        if (local.init == shader_check::wgsl::kNoExpression) {
            frame.locals.push_back(Value::zero_inner(module->types, local.type));
            continue;
        }
        if (reads_frame_state(*module, function, local.init)) {
            frame.locals.push_back(unconstrained_local(*module, local.type));
            continue;
        }
        // A failed evaluation does not end the run: the local falls back to any value of its type,
        // which is less precise but still covers the real one.
        auto v = eval_expr(ref, frame, local.init);
        frame.locals.push_back(v ? std::move(*v) : unconstrained_local(*module, local.type));
    }

    // The check on the source text is made once per evaluator and its answer kept for later runs
    // and for `summarize_unrecorded_call`.
    if (!holds_library_) holds_library_ = holds_reviewed_determinism_library(source);
    // Three conditions guard the shortcut: the run is of a plain function, the source holds the
    // reviewed library, and the zero its barriers rely on is still zero in this very frame.
    if (ref.kind == FunctionRef::Kind::Function && *holds_library_ && determinism_zero_holds(*module, frame)) {
        // Rebuilt from the frame with one entry per argument, so the summary gets a list as long
        // as the arguments even when the caller passed a shorter one.
        std::vector<std::optional<float>> min_abs(frame.arguments.size());
        for (std::size_t i = 0; i < min_abs.size(); ++i) {
            const auto found = frame.place_abs_min.find(Place{value::Root{value::RootKind::Argument, i}, {}});
            if (found != frame.place_abs_min.end()) min_abs[i] = found->second;
        }
        if (auto summary = summarize_determinism_value(ref.index, frame.arguments, min_abs)) {
            // Recording is optional. The arguments and the value are copied here because the frame
            // and the summary are moved into the flow just below.
            if (summarised_calls)
                summarised_calls->push_back(
                    SummarisedCall{function.name, SummarisedCall::Source::Library, frame.arguments, *summary});
            std::uint32_t line = 1;
            if (!function.blocks.empty())
                for (const shader_check::wgsl::Statement& s : function.blocks.front())
                    if (s.kind == shader_check::wgsl::StatementKind::Return && s.value != shader_check::wgsl::kNoExpression) {
                        auto at = expression_line(ref, s.value);
                        if (!at) return unexpected(at.error());
                        line = *at;
                        break;
                    }
            // The summarised run has a single outcome, one return carrying the entry frame; no
            // fallthrough, break or continue is produced.
            Flow flow;
            flow.returns.push_back(Returned{std::move(frame), std::move(*summary), line});
            return flow;
        }
    }

    // With no block to execute, control falls off the end and the entry frame comes back
    // unchanged.
    if (function.blocks.empty()) {
        Flow flow;
        flow.fallthrough.push_back(std::move(frame));
        return flow;
    }
    std::vector<Frame> first;
    first.push_back(std::move(frame));
    return exec_block(ref, 0, std::move(first));
}

// Folds all frames into the first, so later statements run on one state instead of one per path. A
// fact survives only if it gets through every join on the way. An empty list or a single frame is
// returned as it came.
std::vector<Frame> Evaluator::coalesce(std::vector<Frame> frames) {
    if (frames.size() <= 1) return frames;
    for (std::size_t i = 1; i < frames.size(); ++i) frames.front().join(frames[i]);
    frames.resize(1);
    return frames;
}

// Frames that fall out of the nested block carry on with the enclosing block's next statement, so
// they go to `next`. Returns, breaks and continues skip those statements and are gathered in the
// enclosing flow, to be dealt with further out. `nested` is taken by value because its frames are
// moved away.
void Evaluator::merge_flow(Flow& block, Flow nested, std::vector<Frame>& next) {
    const auto append = [](auto& to, auto& from) {
        for (auto& item : from) to.push_back(std::move(item));
    };
    append(next, nested.fallthrough);
    append(block.returns, nested.returns);
    append(block.breaks, nested.breaks);
    append(block.continues, nested.continues);
}

// Forgets the values and relations of every expression emitted in the block or anywhere below it,
// so that they cannot be taken for current when the block is entered again.
void Evaluator::invalidate_block_expressions(const shader_check::wgsl::Function& function, Frame& frame,
                                             shader_check::wgsl::BlockHandle block) const {
    // Blocks hold their nested blocks by handle: an explicit stack walks
    // them, however deep the nesting.
    std::vector<shader_check::wgsl::BlockHandle> pending{block};
    while (!pending.empty()) {
        const shader_check::wgsl::BlockHandle at = pending.back();
        pending.pop_back();
        // The pushes below do not test their handles, so one that names no block is dropped here.
        if (at >= function.blocks.size()) continue;
        for (const shader_check::wgsl::Statement& s : function.blocks[at]) {
            switch (s.kind) {
                case shader_check::wgsl::StatementKind::Emit:
                    // The counter has 64 bits so that the end of the range cannot wrap. With first
                    // 4294967290 and count 10 the end is 4294967300; in 32 bits it would become 4
                    // and the loop would not run at all.
                    for (std::uint64_t h = s.first; h < std::uint64_t{s.first} + s.count; ++h) {
                        frame.values.erase(static_cast<shader_check::wgsl::ExpressionHandle>(h));
                        frame.expr_relations.erase(static_cast<shader_check::wgsl::ExpressionHandle>(h));
                    }
                    break;
                case shader_check::wgsl::StatementKind::Block: pending.push_back(s.body); break;
                case shader_check::wgsl::StatementKind::If:
                    pending.push_back(s.reject);
                    pending.push_back(s.accept);
                    break;
                case shader_check::wgsl::StatementKind::Switch:
                    for (const shader_check::wgsl::SwitchCase& c : s.cases) pending.push_back(c.body);
                    break;
                case shader_check::wgsl::StatementKind::Loop:
                    pending.push_back(s.continuing);
                    pending.push_back(s.body);
                    break;
                default: break;
            }
        }
    }
}

// An empty result means that no summary applies, not that something failed; `run_function` then
// executes the body.
std::optional<Value> Evaluator::summarize_determinism_value(std::uint32_t function, std::span<const Value> arguments,
                                                            std::span<const std::optional<float>> argument_min_abs) const {
    // When set, the hook answers for every function and none of the checks below run.
    if (determinism_summary_for_test) return determinism_summary_for_test(*module, function, arguments, argument_min_abs);
    // `at` throws on a bad index, so callers must have validated it: `summarize_unrecorded_call`
    // tests the range, and `run_function` has already resolved the reference.
    const shader_check::wgsl::Function& callee = module->functions.at(function);
    const KernelKind kind = deterministic_kernel_kind(*module, callee);
    // A function shaped like a kernel is settled here either way. If its text is not the reviewed
    // one the answer is empty, and the helper lookup below is not tried as a second chance.
    if (kind != KernelKind::None)
        return is_reviewed_library_copy(callee) ? kernel_value(kind, arguments, argument_min_abs) : std::nullopt;
    return library_helper_in_its_box(callee, arguments, argument_min_abs);
}

// Computed on first use and kept, since digesting and searching the whole source for each call
// would repeat the same work. The source must therefore stay the same for the evaluator's
// lifetime.
const Evaluator::ShaderGates& Evaluator::shader_gates() const {
    if (!shader_gates_)
        shader_gates_ = ShaderGates{source_digest(source), holds_hybrid_traversal_helpers(source),
                                    holds_terrain_shading_helpers(source)};
    return *shader_gates_;
}

bool Evaluator::is_reviewed_library_copy(const shader_check::wgsl::Function& function) const {
    // A kernel is recognised by its shape, but only the library's own text
    // was reviewed to compute what its summary says: the same counts of
    // bitcasts, products and barrier calls may compute anything else
    // (x.x * x.x where a dot product has x.x * y.x).
    const shader_check::wgsl::Span span = function.span;
    // The test also protects the subtraction below: with begin < end <= size the length is
    // positive and inside the source, so begin 40 and end 100 select 60 bytes. An empty or
    // reversed span is never a reviewed copy.
    if (span.end <= span.begin || span.end > source.size()) return false;
    return is_reviewed_library_function_text(source.substr(span.begin, span.end - span.begin));
}

// Wraps `summarize_unrecorded_call` and logs the answers it gives. Keeping the log here means that
// none of the many return paths inside has to remember it.
std::optional<std::pair<Value, std::optional<Relation>>> Evaluator::summarize_call(
    FunctionRef function, const Frame& frame, std::uint32_t callee,
    std::span<const shader_check::wgsl::ExpressionHandle> argument_expressions, std::span<const Value> arguments,
    std::span<const std::optional<float>> argument_min_abs) const {
    SummarisedCall::Source answered_by = SummarisedCall::Source::Library;
    auto summary =
        summarize_unrecorded_call(function, frame, callee, argument_expressions, arguments, argument_min_abs, answered_by);
    // Calls left to their body are not logged. Indexing the functions by `callee` needs no test of
    // its own, because a summary is only returned once the range has been checked.
    if (summary && summarised_calls)
        summarised_calls->push_back(SummarisedCall{module->functions[callee].name, answered_by,
                                                   std::vector<Value>(arguments.begin(), arguments.end()),
                                                   summary->first});
    return summary;
}

// Tries the sources in a fixed order: the determinism library, the hybrid traversal table, the
// terrain table and finally kernels recognised by shape. `answered_by` is set before each attempt,
// so it means something only when a summary comes back.
std::optional<std::pair<Value, std::optional<Relation>>> Evaluator::summarize_unrecorded_call(
    FunctionRef function, const Frame& frame, std::uint32_t callee,
    std::span<const shader_check::wgsl::ExpressionHandle> argument_expressions, std::span<const Value> arguments,
    std::span<const std::optional<float>> argument_min_abs, SummarisedCall::Source& answered_by) const {
    using Summary = std::pair<Value, std::optional<Relation>>;
    if (callee >= module->functions.size()) return std::nullopt;
    const shader_check::wgsl::Function& called = module->functions[callee];
    const std::string_view name = called.name;
    // This method is const and does not fill the cache; if no run has stored the answer yet, it is
    // worked out afresh.
    const bool library = holds_library_ ? *holds_library_ : holds_reviewed_determinism_library(source);
    if (library && determinism_zero_holds(*module, frame)) {
        answered_by = SummarisedCall::Source::Library;
        const bool division = name == std::string_view("det_div") || name == std::string_view("det_div2") ||
                              name == std::string_view("det_div3") || name == std::string_view("det_div4");
        if (division) {
            // A division missing an operand gets no summary at all; the later sources are not
            // asked either.
            if (argument_expressions.size() < 2 || arguments.size() < 2) return std::nullopt;
            auto caller = function.info(*module);
            // The correlated form is given the operand expressions besides their values, so it can
            // use what ties the numerator to the denominator. When it has no answer, or the caller
            // cannot be resolved, the plain library summary below still applies.
            if (caller)
                if (auto v = correlated_divide(**caller, frame, argument_expressions[0], argument_expressions[1],
                                               arguments[0], arguments[1])) {
                    answered_by = SummarisedCall::Source::CorrelatedDivision;
                    return Summary{std::move(*v), std::nullopt};
                }
        }
        if (auto v = summarize_determinism_value(callee, arguments, argument_min_abs)) {
            // A barrier hands its argument through unchanged, so whatever
            // was known of the argument holds for the result.
            std::optional<Relation> relation;
            // The 11 characters compared are the length of the prefix, so names that continue
            // after it, such as one ending in a digit, match too.
            if (name.size() >= 11 && name.substr(0, 11) == std::string_view("det_barrier") &&
                !argument_expressions.empty()) {
                if (const Relation* found = frame.expr_relations.find(argument_expressions[0])) relation = *found;
            }
            return Summary{std::move(*v), std::move(relation)};
        }
    }

    const ShaderGates& gates = shader_gates();
    // Having the helpers is not enough: the digest of the whole source must also equal the
    // reviewed one, so an edit anywhere in the shader turns these summaries off.
    if (gates.hybrid_traversal && gates.digest == reviewed_shader_digests.hybrid_traversal) {
        answered_by = SummarisedCall::Source::HybridTraversal;
        TraversalAnswer answer = hybrid_traversal_summary(name, arguments);
        // `Run` asks for the body to be executed and ends the search. `Summary` carries a value.
        // An answer of neither kind leaves the call to the sources below.
        if (answer.kind == TraversalAnswer::Kind::Run) return std::nullopt;
        if (answer.kind == TraversalAnswer::Kind::Summary) return Summary{std::move(*answer.value), std::nullopt};
    }
    if (gates.terrain_shading && gates.digest == reviewed_shader_digests.terrain_shading) {
        // In the reviewed terrain program only the table's helpers are
        // summarised: no kernel is looked for behind another name.
        answered_by = SummarisedCall::Source::TerrainShading;
        auto v = terrain_shading_summary(*module, called);
        if (!v) return std::nullopt;
        return Summary{std::move(*v), std::nullopt};
    }
    answered_by = SummarisedCall::Source::Kernel;
    return summarize_kernel_call(function, frame, callee, argument_expressions, arguments, argument_min_abs);
}

// Summarises a call to a reviewed kernel and, where possible, returns a relation that links the
// result to the caller's place. The relations build on each other: the `Dot` case yields a squared
// norm, which the `InverseSqrt` case turns into an inverse norm.
std::optional<std::pair<Value, std::optional<Relation>>> Evaluator::summarize_kernel_call(
    FunctionRef function, const Frame& frame, std::uint32_t callee,
    std::span<const shader_check::wgsl::ExpressionHandle> argument_expressions, std::span<const Value> arguments,
    std::span<const std::optional<float>> argument_min_abs) const {
    using Summary = std::pair<Value, std::optional<Relation>>;
    auto caller = function.info(*module);
    if (!caller) return std::nullopt;
    const KernelKind kind = deterministic_kernel_kind(*module, module->functions[callee]);
    // A function with a kernel's shape but different text is left to its body, since the shape
    // does not prove what it computes.
    if (kind != KernelKind::None && !is_reviewed_library_copy(module->functions[callee])) return std::nullopt;
    switch (kind) {
        case KernelKind::Reciprocal: {
            auto v = kernel_value(KernelKind::Reciprocal, arguments, argument_min_abs);
            if (!v) return std::nullopt;
            return Summary{std::move(*v), std::nullopt};
        }
        case KernelKind::InverseSqrt: {
            auto v = kernel_value(KernelKind::InverseSqrt, arguments, argument_min_abs);
            if (!v || argument_expressions.empty()) return std::nullopt;
            std::optional<Relation> relation;
            // If the argument is known to be the squared norm of a vector v, its inverse square
            // root is 1 / |v|, so the relation can name v itself instead of the intermediate
            // scalar.
            if (const Relation* found = frame.expr_relations.find(argument_expressions[0]))
                if (const auto* norm = std::get_if<relation::SquaredNorm>(found))
                    relation = relation::InverseNorm{norm->place};
            // Second choice: tie the result to the place the argument was read from. If the
            // argument has no place either, the value is returned without a relation.
            if (!relation)
                if (auto place = place_of_expr(**caller, argument_expressions[0]))
                    relation = relation::InverseSqrt{std::move(*place)};
            return Summary{std::move(*v), std::move(relation)};
        }
        // Handles are compared, not values, so two separate loads of the same variable do not
        // qualify and go to the body.
        case KernelKind::Dot: {
            // Only the squared norm of one vector: a dot product of two
            // different vectors is left to the body.
            if (argument_expressions.size() != 2 || argument_expressions[0] != argument_expressions[1] ||
                arguments.empty())
                return std::nullopt;
            auto place = place_of_expr(**caller, argument_expressions[0]);
            const value::Composite* lanes = arguments[0].as_composite();
            if (!place || !lanes) return std::nullopt;
            // Adds up the squares of the lanes: [1, 2] and [3, 4] give [1, 4] + [9, 16] = [10,
            // 20], leaving rounding aside. Squaring a lane as one operation matters when it spans
            // zero: [-2, 3] squares to [0, 9], while a product of two unrelated ranges would reach
            // down to -6.
            domain::Interval sum = domain::Interval::zero();
            for (const Value& lane : lanes->lanes) {
                const domain::Interval* x = lane.as_float();
                // One lane without a float interval leaves the sum unknown, so the whole summary
                // is given up.
                if (!x) return std::nullopt;
                sum = sum.add(x->square());
            }
            return Summary{Value::of_float(sum), Relation(relation::SquaredNorm{std::move(*place)})};
        }
        case KernelKind::None: break;
    }
    return std::nullopt;
}

}  // namespace qv::shader_check::verify::ir::engine
