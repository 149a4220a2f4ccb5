/*
 * Translates between the IR's enumerators and their names or math-function records. The tables are
 * constant arrays indexed by the enumerator's number, so their order has to follow the
 * enumerations; compile-time checks guard the sizes and, for the math table, the order too. Only
 * the lookup by WGSL name searches.
 */
#include "shader_check/wgsl/ir_vocabulary.hpp"

#include <array>

namespace qv::shader_check::wgsl {
namespace {

// The included list supplies one QV_MATH entry per function, and the macro turns each into a table
// row.
constexpr MathFunctionInfo kMathFunctions[] = {
#define QV_MATH(enumerator, wgsl_name, ir_name, arguments, first, others, result)                      \
    {MathFunction::enumerator, wgsl_name, ir_name, arguments, MathFirstArgument::first, MathOtherArguments::others, \
     MathResult::result},
#include "shader_check/wgsl/math_builtins.inc"
#undef QV_MATH
};

constexpr std::string_view kExpressionKindNames[] = {
    "Literal", "NamedConstant", "ZeroValue", "Compose", "Access", "AccessIndex", "Splat", "Swizzle",
    "FunctionArgument", "GlobalVariable", "LocalVariable", "Load", "ImageSample", "ImageLoad", "ImageQuery",
    "Unary", "Binary", "Select", "Derivative", "Relational", "Math", "Conversion", "CallResult", "AtomicResult",
    "WorkgroupUniformLoadResult", "ArrayLength", "RayQueryProceedResult", "RayQueryGetIntersection",
};

constexpr std::string_view kStatementKindNames[] = {
    "Emit", "Block", "If", "Switch", "Loop", "Break", "Continue", "Return", "Discard", "Barrier", "Store",
    "ImageStore", "Atomic", "WorkgroupUniformLoad", "Call", "RayQuery",
};

constexpr std::string_view kBinaryOperatorNames[] = {
    "Add", "Subtract", "Multiply", "Divide", "Modulo", "Equal", "NotEqual", "Less", "LessEqual", "Greater",
    "GreaterEqual", "And", "ExclusiveOr", "InclusiveOr", "LogicalAnd", "LogicalOr", "ShiftLeft", "ShiftRight",
};

// These compare counts only, so two swapped names would still compile; a new enumerator needs its
// name at the matching position.
static_assert(std::size(kExpressionKindNames) == kExpressionKindCount);
static_assert(std::size(kStatementKindNames) == kStatementKindCount);
static_assert(std::size(kBinaryOperatorNames) == kBinaryOperatorCount);
// Relies on Unpack4xU8 being the last enumerator.
static_assert(std::size(kMathFunctions) == std::size_t(MathFunction::Unpack4xU8) + 1);

// Row i must describe enumerator i, because math_function_info indexes the table without
// searching.
constexpr bool math_table_in_order() {
    for (std::size_t i = 0; i < std::size(kMathFunctions); ++i)
        if (std::size_t(kMathFunctions[i].function) != i) return false;
    return true;
}
static_assert(math_table_in_order());

}  // namespace

std::span<const MathFunctionInfo> math_functions() noexcept { return kMathFunctions; }

// Compares the exact spelling row by row; a name that is not in the table gives nullopt.
std::optional<MathFunction> math_function_named(std::string_view wgsl_name) noexcept {
    for (const MathFunctionInfo& info : kMathFunctions)
        if (info.wgsl_name == wgsl_name) return info.function;
    return std::nullopt;
}

const MathFunctionInfo& math_function_info(MathFunction function) noexcept {
    return kMathFunctions[std::size_t(function)];
}

// The kind is used directly as an index here and in the two functions below, so it must be a
// declared enumerator.
std::string_view expression_kind_name(ExpressionKind kind) noexcept { return kExpressionKindNames[std::size_t(kind)]; }
std::string_view statement_kind_name(StatementKind kind) noexcept { return kStatementKindNames[std::size_t(kind)]; }
std::string_view binary_operator_name(BinaryOperator op) noexcept { return kBinaryOperatorNames[std::size_t(op)]; }

}  // namespace qv::shader_check::wgsl
