// The shader verifier's evaluator: the state of one proof run over one
// shader module (the module, its source text, the contract entry under
// proof and the alarms recorded so far) and the abstract evaluation of the
// module's expressions in a frame. Nothing here stops the analysis: what
// cannot be bounded becomes the least precise value of its type, and an
// alarm says why the shader is not proved.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/core/result.hpp"
#include "shader_check/contract/contract.hpp"
#include "shader_check/verify/frame.hpp"
#include "shader_check/verify/relation.hpp"
#include "shader_check/verify/reviewed_shader_tables.hpp"
#include "shader_check/verify/value.hpp"
#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::verify::ir {

// One reason a shader is not proved, at a 1-based line of its source.
struct ProofAlarm {
    std::uint64_t line = 1;
    std::string kind;  // one of the alarm kinds below
    std::string detail;
    // The distinct causes met at this line with this kind: expressions
    // whose evaluation raised it (however many passes over them did), or
    // distinct details where no expression is at hand.
    std::uint32_t causes = 1;
    friend bool operator==(const ProofAlarm&, const ProofAlarm&) = default;
};

namespace alarm_kind {
inline constexpr std::string_view kUnsupportedIr = "unsupported_ir";
inline constexpr std::string_view kPossibleNanOrInf = "possible_nan_or_inf";
inline constexpr std::string_view kPossibleOob = "possible_oob";
inline constexpr std::string_view kLoopWidening = "loop_widening";
}  // namespace alarm_kind

}  // namespace qv::shader_check::verify::ir

namespace qv::shader_check::verify::ir::engine {

using domain::InternalError;
using value::Place;
using value::Value;

// Which function a run interprets: an entry point by its index in the
// module's entry-point list, or a module function by its handle.
struct FunctionRef {
    enum class Kind : std::uint8_t { EntryPoint, Function };
    Kind kind = Kind::Function;
    std::uint32_t index = 0;

    static FunctionRef entry_point(std::uint32_t index) { return {Kind::EntryPoint, index}; }
    static FunctionRef function(std::uint32_t handle) { return {Kind::Function, handle}; }

    // The function's record in the module, which holds the front end's
    // resolved type of every expression; an index outside the lists is an
    // internal error.
    Result<const shader_check::wgsl::Function*, InternalError> info(const shader_check::wgsl::Module& module) const;
    friend bool operator==(const FunctionRef&, const FunctionRef&) = default;
};

// One path that executed a return: the frame there, the returned value
// (none for a bare return) and the 1-based line of the returned expression
// (1 for a bare return).
struct Returned {
    Frame frame;
    std::optional<Value> value;
    std::uint32_t line = 1;
};

// The outcome of executing a block: the frames that reach its end, the
// return paths, and the frames that left it by break or continue. A flow
// never joins its frames itself; `Evaluator::coalesce` does where the
// statements meet.
struct Flow {
    std::vector<Frame> fallthrough;
    std::vector<Returned> returns;
    std::vector<Frame> breaks;
    std::vector<Frame> continues;
};

// A summary of a module function standing in for running it: the value its
// run returns for these arguments, or none when it does not apply.
using FunctionSummary = std::optional<Value> (*)(const shader_check::wgsl::Module& module, std::uint32_t function,
                                                 std::span<const Value> arguments,
                                                 std::span<const std::optional<float>> argument_min_abs);

// One call that a summary answered in place of running the callee: the
// argument values it was answered for, the value it was answered with and
// which kind of summary did. A correlated division is answered from what
// is known of how its arguments relate, not from their ranges alone.
struct SummarisedCall {
    enum class Source : std::uint8_t { Library, CorrelatedDivision, HybridTraversal, TerrainShading, Kernel };
    std::string callee;
    Source source = Source::Library;
    std::vector<Value> arguments;
    Value result;
};

// The caller places behind a callee's pointer parameters, with their values.
using AliasList = std::vector<std::pair<Place, Value>>;

class Evaluator {
public:
    // Everything is borrowed and must outlive the evaluator.
    Evaluator(const shader_check::wgsl::Module& module, std::string_view source, const contract::EntryContract& contract)
        : source(source), module(&module), contract(&contract) {}

    std::vector<ProofAlarm> alarms;
    std::string_view source;
    const shader_check::wgsl::Module* module;
    const contract::EntryContract* contract;

    // Records an alarm; one of the same kind already recorded at that line
    // keeps its first detail and counts the cause when it is a new one. The
    // cause is the detail unless the caller names one.
    void push_alarm(std::uint64_t line, std::string_view kind, std::string detail, std::string cause = {});
    // The 1-based line of the expression's source span (the empty span when
    // the function has none for it).
    Result<std::uint32_t, InternalError> expression_line(FunctionRef function, shader_check::wgsl::ExpressionHandle expression) const;

    // Constant expressions of the module scope (no frame, no alarm).
    Value eval_const(shader_check::wgsl::ExpressionHandle expression) const;
    // The value of a module constant: a `const` is its initialiser; an
    // `override` is any value of its type, since each pipeline may set it.
    Value named_constant_value(std::uint32_t index) const;
    // The value of an expression of the function in the frame, computed once
    // per frame (later evaluations return a copy of the cached value).
    Result<Value, InternalError> eval_expr(FunctionRef function, Frame& frame, shader_check::wgsl::ExpressionHandle expression);

    // Runs a function from the values its caller supplies: arguments, the
    // proven lower bounds of their magnitudes and norms (by position, at
    // most one each), the globals and the caller places behind pointer
    // parameters. Only an expression-evaluation error ends the run.
    Result<Flow, InternalError> run_function(FunctionRef function, std::vector<Value> arguments,
                                             std::vector<std::optional<float>> argument_min_abs,
                                             std::vector<std::optional<float>> argument_min_norm,
                                             std::vector<Value> globals, AliasList aliases);
    // Executes a block of the function on each frame, joining the frames
    // that go on after every statement.
    Result<Flow, InternalError> exec_block(FunctionRef function, shader_check::wgsl::BlockHandle block, std::vector<Frame> frames);
    // A loop reached by the frame: its body, continuing block and optional
    // break-if condition (kNoExpression for none).
    Result<Flow, InternalError> exec_loop(FunctionRef function, shader_check::wgsl::BlockHandle body, shader_check::wgsl::BlockHandle continuing,
                                          shader_check::wgsl::ExpressionHandle break_if, Frame frame);

    // Where control flow meets: at most one frame, the join of all in order.
    static std::vector<Frame> coalesce(std::vector<Frame> frames);
    // The nested flow's fall-through frames go on after the statement; its
    // returns, breaks and continues are the block's.
    static void merge_flow(Flow& block, Flow nested, std::vector<Frame>& next);
    // Forgets the cached values and relations of the expressions evaluated
    // in the block and the blocks inside it, so that running it again
    // evaluates them afresh.
    void invalidate_block_expressions(const shader_check::wgsl::Function& function, Frame& frame, shader_check::wgsl::BlockHandle block) const;

    // Narrows the frame by a branch condition taken as true or false: a
    // value compared with a constant keeps only its side, and an ordering
    // between two places is recorded.
    void refine_condition(FunctionRef function, Frame& frame, shader_check::wgsl::ExpressionHandle condition, bool polarity) const;
    // The summary of a determinism helper library function for these
    // arguments (its kernel's or its name's rule), or none, so that the
    // function is interpreted.
    std::optional<Value> summarize_determinism_value(std::uint32_t function, std::span<const Value> arguments,
                                                     std::span<const std::optional<float>> argument_min_abs) const;
    // The summary of a call: its result value and relation, trusted in
    // place of running the callee; none, so that the callee is run.
    std::optional<std::pair<Value, std::optional<Relation>>> summarize_call(
        FunctionRef function, const Frame& frame, std::uint32_t callee,
        std::span<const shader_check::wgsl::ExpressionHandle> argument_expressions, std::span<const Value> arguments,
        std::span<const std::optional<float>> argument_min_abs) const;
    // The call summary of a callee whose body is one of the library's
    // kernels, whatever its name.
    std::optional<std::pair<Value, std::optional<Relation>>> summarize_kernel_call(
        FunctionRef function, const Frame& frame, std::uint32_t callee,
        std::span<const shader_check::wgsl::ExpressionHandle> argument_expressions, std::span<const Value> arguments,
        std::span<const std::optional<float>> argument_min_abs) const;
    // Tests stand in a summary of every library function through this.
    FunctionSummary determinism_summary_for_test = nullptr;
    // The digests the two reviewed shader tables are gated on; tests put
    // the digests of fixture texts here.
    ReviewedShaderDigests reviewed_shader_digests = kPinnedShaderDigests;
    // When set, every call answered by a summary is appended here, so that
    // a test can check the trusted claims on the arguments actually met.
    std::vector<SummarisedCall>* summarised_calls = nullptr;

    // Places and memory.
    std::optional<Place> place_of_expr(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle expression) const;
    std::optional<Value> load(const Frame& frame, const Value& value) const;
    // Writes through a pointer value: true when the place exists and the
    // path fits its value (a dynamic step writes weakly, joining).
    bool store(Frame& frame, const Value& pointer, Value value) const;
    // The dotted source name of a place ("params.lo", "v.x"), as contracts
    // spell it; none for locals and aliases and when the path cannot be
    // named.
    std::optional<std::string> place_name(const shader_check::wgsl::Function& function, const Place& place) const;
    // True when the contract says the array's length is the product of the
    // two named factors.
    bool index_within_product(std::string_view array, std::string_view first, std::string_view second) const;

    // Correlated shapes: tighter results where operands share a quantity.
    std::optional<relation::BudgetTerms> budget_term(std::string_view texture) const;
    std::optional<relation::BudgetTerms> budget_binary_relation(const Frame& frame, shader_check::wgsl::BinaryOperator op,
                                                                shader_check::wgsl::ExpressionHandle left,
                                                                shader_check::wgsl::ExpressionHandle right, const Value& lv,
                                                                const Value& rv) const;
    std::optional<relation::BudgetTerms> budget_math_relation(const Frame& frame, shader_check::wgsl::MathFunction fun,
                                                              shader_check::wgsl::ExpressionHandle first,
                                                              std::optional<shader_check::wgsl::ExpressionHandle> second) const;
    std::optional<relation::Offset> offset_relation(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle left,
                                                    shader_check::wgsl::ExpressionHandle right, const Value& lv,
                                                    const Value& rv) const;
    std::optional<Value> correlated_divide(const shader_check::wgsl::Function& function, const Frame& frame,
                                           shader_check::wgsl::ExpressionHandle numerator, shader_check::wgsl::ExpressionHandle denominator,
                                           const Value& nv, const Value& dv) const;
    std::pair<std::optional<Value>, std::optional<Relation>> correlated_multiply(
        const shader_check::wgsl::Function& function, const Frame& frame, shader_check::wgsl::ExpressionHandle left,
        shader_check::wgsl::ExpressionHandle right, const Value& lv, const Value& rv) const;
    std::optional<Value> correlated_select(const shader_check::wgsl::Function& function, const Frame& frame,
                                           shader_check::wgsl::ExpressionHandle condition, shader_check::wgsl::ExpressionHandle accept,
                                           shader_check::wgsl::ExpressionHandle reject, const Value& av, const Value& rv) const;
    std::optional<Value> correlated_unit_lerp(const shader_check::wgsl::Function& function, const Frame& frame,
                                              shader_check::wgsl::ExpressionHandle left, shader_check::wgsl::ExpressionHandle right) const;
    bool references_det_zu(const shader_check::wgsl::Function& function, shader_check::wgsl::ExpressionHandle expression) const;

    // Bounds proofs: a run-time index into a vector, an array value or the
    // memory behind a pointer, and a texel coordinate of an image load or
    // store. An unproved one raises "possible_oob"; the value covers every
    // element (a pointer to any element; the image's sample).
    Result<Value, InternalError> dynamic_access(FunctionRef function, Frame& frame, shader_check::wgsl::ExpressionHandle expression,
                                                const Value& base, shader_check::wgsl::ExpressionHandle index_expression,
                                                const Value& index);
    Result<Value, InternalError> image_load(FunctionRef function, Frame& frame, shader_check::wgsl::ExpressionHandle expression,
                                            const Value& image, shader_check::wgsl::ExpressionHandle coordinate_expression,
                                            const Value& coordinate,
                                            std::optional<shader_check::wgsl::ExpressionHandle> array_index);
    std::optional<float> abs_min_for_expr(FunctionRef function, const Frame& frame,
                                          shader_check::wgsl::ExpressionHandle expression) const;
    std::optional<float> norm_min_for_expr(FunctionRef function, const Frame& frame,
                                           shader_check::wgsl::ExpressionHandle expression) const;
    // True when the contract makes the two textures the same size: the same
    // name, a same-dimensions invariant, or first dimension covers with the
    // same width and height names.
    bool same_dimensions(std::string_view first, std::string_view second) const;
    std::optional<Relation> compose_image_axes_relation(FunctionRef function, const Frame& frame,
                                                        std::span<const shader_check::wgsl::ExpressionHandle> components) const;

private:
    struct Site;
    Result<Value, InternalError> eval_kind(const Site& site, Frame& frame, bool& cache);
    Result<Value, InternalError> eval_binary(const Site& site, Frame& frame);
    Result<Value, InternalError> eval_math(const Site& site, Frame& frame);
    Result<Value, InternalError> eval_conversion(const Site& site, Frame& frame);
    Result<Value, InternalError> convert(const Site& site, Frame& frame);
    Result<Value, InternalError> eval_image(const Site& site, Frame& frame);
    Result<Value, InternalError> unsupported(const Site& site, std::string detail);
    Result<Value, InternalError> least_precise(const Site& site) const;
    void alarm_at(const Site& site, std::string_view kind, std::string detail);

    // One statement of a block being executed on one frame.
    struct StatementSite {
        FunctionRef ref;
        const shader_check::wgsl::Function* function = nullptr;
        const shader_check::wgsl::Statement* statement = nullptr;
    };
    Result<void, InternalError> exec_statement(const StatementSite& site, Frame frame, Flow& flow,
                                               std::vector<Frame>& next);
    Result<void, InternalError> exec_emit(const StatementSite& site, Frame& frame);
    Result<void, InternalError> exec_if(const StatementSite& site, Frame frame, Flow& flow, std::vector<Frame>& next);
    Result<void, InternalError> exec_switch(const StatementSite& site, Frame frame, Flow& flow,
                                            std::vector<Frame>& next);
    Result<void, InternalError> exec_store(const StatementSite& site, Frame& frame);
    Result<void, InternalError> exec_image_store(const StatementSite& site, Frame& frame);
    Result<void, InternalError> exec_atomic(const StatementSite& site, Frame& frame);
    Result<void, InternalError> exec_call(const StatementSite& site, Frame frame, std::vector<Frame>& next);
    std::uint32_t line_of(const StatementSite& site, shader_check::wgsl::ExpressionHandle expression) const;
    // Gives up what the blocks may store to: the roots they write hold any
    // value of their type afterwards and lose the facts recorded on them.
    void forget_written_roots(const shader_check::wgsl::Function& function, Frame& frame,
                              std::span<const shader_check::wgsl::BlockHandle> blocks) const;
    // Facts a branch condition records beside narrowing.
    void refine_nonzero_vector(const shader_check::wgsl::Function& function, Frame& frame, const shader_check::wgsl::Expression& relational,
                               bool polarity) const;
    void record_image_axis(const shader_check::wgsl::Function& function, Frame& frame, shader_check::wgsl::ExpressionHandle x,
                           shader_check::wgsl::ExpressionHandle y) const;

    std::uint32_t depth_ = 0;
    // (line, kind, cause, call chain) of every alarm raised: a cause counts
    // once.
    std::set<std::tuple<std::uint64_t, std::string, std::string, std::uint64_t>> alarm_causes_;
    // A digest of the calls being run (each call site and callee): an alarm
    // inside a callee is a new cause when it is reached through a new call.
    std::uint64_t call_chain_ = 0;
    // Calls nested inside one another right now, and callee runs so far.
    std::uint32_t call_depth_ = 0;
    std::uint32_t callee_runs_ = 0;
    // Loop passes run so far, over every loop.
    std::uint32_t loop_passes_ = 0;
    // Scalars carried so far into loop passes and callee runs, each of which
    // copies, joins and compares its whole frame: past the bound, loops and
    // calls are cut off, so a shader beside large arrays costs bounded time.
    static constexpr std::uint64_t kMaxCarriedScalars = 4'000'000;
    std::uint64_t carried_scalars_ = 0;
    // Blocks being executed inside one another, across calls.
    std::uint32_t block_depth_ = 0;
    // Whether the source holds the reviewed library: fixed for the
    // evaluator's life, so searched once however many callees run.
    std::optional<bool> holds_library_;
    // The digest of the source and whether it holds each table's helper
    // signatures: fixed for the evaluator's life as well.
    struct ShaderGates {
        std::uint64_t digest = 0;
        bool hybrid_traversal = false;
        bool terrain_shading = false;
    };
    const ShaderGates& shader_gates() const;
    // Whether the function's text is one of the reviewed library's own,
    // under its own name or another.
    bool is_reviewed_library_copy(const shader_check::wgsl::Function& function) const;
    mutable std::optional<ShaderGates> shader_gates_;
    std::optional<std::pair<Value, std::optional<Relation>>> summarize_unrecorded_call(
        FunctionRef function, const Frame& frame, std::uint32_t callee,
        std::span<const shader_check::wgsl::ExpressionHandle> argument_expressions, std::span<const Value> arguments,
        std::span<const std::optional<float>> argument_min_abs, SummarisedCall::Source& answered_by) const;
};

}  // namespace qv::shader_check::verify::ir::engine
