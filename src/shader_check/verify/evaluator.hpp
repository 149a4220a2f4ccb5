// The shader verifier's evaluator: the state of one proof run over one
// shader module (the module, its source text, the contract entry under
// proof and the alarms recorded so far) and the abstract evaluation of the
// module's expressions in a frame. Nothing here stops the analysis: what
// cannot be bounded becomes the least precise value of its type, and an
// alarm says why the shader is not proved.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/core/result.hpp"
#include "shader_check/contract/contract.hpp"
#include "shader_check/verify/frame.hpp"
#include "shader_check/verify/relation.hpp"
#include "shader_check/verify/value.hpp"
#include "shader_check/wgsl/ir.hpp"

namespace qv::verify::ir {

// One reason a shader is not proved, at a 1-based line of its source.
struct ProofAlarm {
    std::uint64_t line = 1;
    std::string kind;  // one of the alarm kinds below
    std::string detail;
    friend bool operator==(const ProofAlarm&, const ProofAlarm&) = default;
};

namespace alarm_kind {
inline constexpr std::string_view kUnsupportedIr = "unsupported_ir";
inline constexpr std::string_view kPossibleNanOrInf = "possible_nan_or_inf";
inline constexpr std::string_view kPossibleOob = "possible_oob";
inline constexpr std::string_view kLoopWidening = "loop_widening";
}  // namespace alarm_kind

}  // namespace qv::verify::ir

namespace qv::verify::ir::engine {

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
    Result<const wgsl::Function*, InternalError> info(const wgsl::Module& module) const;
    friend bool operator==(const FunctionRef&, const FunctionRef&) = default;
};

class Evaluator {
public:
    // Everything is borrowed and must outlive the evaluator.
    Evaluator(const wgsl::Module& module, std::string_view source, const contract::EntryContract& contract)
        : source(source), module(&module), contract(&contract) {}

    std::vector<ProofAlarm> alarms;
    std::string_view source;
    const wgsl::Module* module;
    const contract::EntryContract* contract;

    // Records an alarm unless one of the same kind is already recorded at
    // that line (the first detail stands).
    void push_alarm(std::uint64_t line, std::string_view kind, std::string detail);
    // The 1-based line of the expression's source span (the empty span when
    // the function has none for it).
    Result<std::uint32_t, InternalError> expression_line(FunctionRef function, wgsl::ExpressionHandle expression) const;

    // Constant expressions of the module scope (no frame, no alarm).
    Value eval_const(wgsl::ExpressionHandle expression) const;
    // The value of an expression of the function in the frame, computed once
    // per frame (later evaluations return a copy of the cached value).
    Result<Value, InternalError> eval_expr(FunctionRef function, Frame& frame, wgsl::ExpressionHandle expression);

    // Places and memory.
    std::optional<Place> place_of_expr(const wgsl::Function& function, wgsl::ExpressionHandle expression) const;
    std::optional<Value> load(const Frame& frame, const Value& value) const;
    // The dotted source name of a place ("params.lo", "v.x"), as contracts
    // spell it; none when the path cannot be named.
    std::optional<std::string> place_name(const wgsl::Function& function, const Place& place) const;
    // True when the contract says the array's length is the product of the
    // two named factors.
    bool index_within_product(std::string_view array, std::string_view first, std::string_view second) const;

    // Correlated shapes: tighter results where operands share a quantity.
    std::optional<relation::BudgetTerms> budget_term(std::string_view texture) const;
    std::optional<relation::BudgetTerms> budget_binary_relation(const Frame& frame, wgsl::BinaryOperator op,
                                                                wgsl::ExpressionHandle left,
                                                                wgsl::ExpressionHandle right, const Value& lv,
                                                                const Value& rv) const;
    std::optional<relation::BudgetTerms> budget_math_relation(const Frame& frame, wgsl::MathFunction fun,
                                                              wgsl::ExpressionHandle first,
                                                              std::optional<wgsl::ExpressionHandle> second) const;
    std::optional<relation::Offset> offset_relation(const wgsl::Function& function, wgsl::ExpressionHandle left,
                                                    wgsl::ExpressionHandle right, const Value& lv,
                                                    const Value& rv) const;
    std::optional<Value> correlated_divide(const wgsl::Function& function, const Frame& frame,
                                           wgsl::ExpressionHandle numerator, wgsl::ExpressionHandle denominator,
                                           const Value& nv, const Value& dv) const;
    std::pair<std::optional<Value>, std::optional<Relation>> correlated_multiply(
        const wgsl::Function& function, const Frame& frame, wgsl::ExpressionHandle left,
        wgsl::ExpressionHandle right, const Value& lv, const Value& rv) const;
    std::optional<Value> correlated_select(const wgsl::Function& function, const Frame& frame,
                                           wgsl::ExpressionHandle condition, wgsl::ExpressionHandle accept,
                                           wgsl::ExpressionHandle reject, const Value& av, const Value& rv) const;
    std::optional<Value> correlated_unit_lerp(const wgsl::Function& function, const Frame& frame,
                                              wgsl::ExpressionHandle left, wgsl::ExpressionHandle right) const;
    bool references_det_zu(const wgsl::Function& function, wgsl::ExpressionHandle expression) const;

    // What bounds proofs and vector transfer functions add. These answer
    // "nothing known" (or take the unsupported path) until those proofs
    // exist; the expression kinds that ask them then keep their fallbacks.
    Result<Value, InternalError> dynamic_access(FunctionRef function, Frame& frame, wgsl::ExpressionHandle expression,
                                                const Value& base, wgsl::ExpressionHandle index_expression,
                                                const Value& index);
    Result<Value, InternalError> image_load(FunctionRef function, Frame& frame, wgsl::ExpressionHandle expression,
                                            const Value& image, wgsl::ExpressionHandle coordinate_expression,
                                            const Value& coordinate,
                                            std::optional<wgsl::ExpressionHandle> array_index);
    std::optional<float> abs_min_for_expr(FunctionRef function, const Frame& frame,
                                          wgsl::ExpressionHandle expression) const;
    std::optional<float> norm_min_for_expr(FunctionRef function, const Frame& frame,
                                           wgsl::ExpressionHandle expression) const;
    std::optional<Relation> compose_image_axes_relation(FunctionRef function, const Frame& frame,
                                                        std::span<const wgsl::ExpressionHandle> components) const;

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

    std::uint32_t depth_ = 0;
};

}  // namespace qv::verify::ir::engine
