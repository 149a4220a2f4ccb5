// The fixed vocabulary of the typed shader IR: the kinds of expressions and
// statements, the binary operators and the math built-ins. The evaluator and
// the contract checks switch over these lists and print their names, so the
// orders and the names are part of the IR's interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qv::shader_check::wgsl {

enum class ExpressionKind : std::uint8_t {
    Literal,
    NamedConstant,
    ZeroValue,
    Compose,
    Access,       // dynamic index
    AccessIndex,  // constant index
    Splat,
    Swizzle,
    FunctionArgument,
    GlobalVariable,
    LocalVariable,
    Load,
    ImageSample,
    ImageLoad,
    ImageQuery,
    Unary,
    Binary,
    Select,
    Derivative,
    Relational,
    Math,
    Conversion,  // `as` with a width, or a bitcast
    CallResult,
    AtomicResult,
    WorkgroupUniformLoadResult,
    ArrayLength,
    RayQueryProceedResult,
    RayQueryGetIntersection,
};
inline constexpr std::size_t kExpressionKindCount = 28;

enum class StatementKind : std::uint8_t {
    Emit,  // an evaluation point over a contiguous range of expression handles
    Block,
    If,
    Switch,
    Loop,
    Break,
    Continue,
    Return,
    Discard,
    Barrier,
    Store,
    ImageStore,
    Atomic,
    WorkgroupUniformLoad,
    Call,
    RayQuery,
};
inline constexpr std::size_t kStatementKindCount = 16;

// In this order: the evaluator indexes tables by the operator's number.
enum class BinaryOperator : std::uint8_t {
    Add,
    Subtract,
    Multiply,
    Divide,
    Modulo,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    And,
    ExclusiveOr,
    InclusiveOr,
    LogicalAnd,
    LogicalOr,
    ShiftLeft,
    ShiftRight,
};
inline constexpr std::size_t kBinaryOperatorCount = 18;

enum class UnaryOperator : std::uint8_t { Negate, LogicalNot, BitwiseNot };

// The math built-ins in their fixed order (math_builtins.inc); everything
// after InverseSqrt is outside what the interval evaluator models.
enum class MathFunction : std::uint8_t {
#define QV_MATH(enumerator, wgsl_name, ir_name, arguments, first, others, result) enumerator,
#include "shader_check/wgsl/math_builtins.inc"
#undef QV_MATH
};

// What a math built-in's first argument may be.
enum class MathFirstArgument : std::uint8_t {
    Floats,          // float scalars or vectors
    Numbers,         // float or integer scalars or vectors
    FloatsOrSigned,  // float or signed integer scalars or vectors
    Integers,        // integer scalars or vectors
    NumericVectors,  // float or integer vectors
    FloatVectors,
    Vec3Floats,
    Matrix,
    SquareMatrix,
    U32,
    Vec4F32,
    Vec2F32,
    Vec4I32,
    Vec4U32,
};

// How a math built-in's other arguments relate to its first.
enum class MathOtherArguments : std::uint8_t {
    OneType,        // all of the first's type
    ScalarThird,    // the first's type; the third may also be its scalar
    I32Second,      // the second is an i32 (or i32 vector)
    U32FromSecond,  // the second on are u32
    U32FromThird,   // the third on are u32
    U32All,         // every argument is a u32
};

// A math built-in's result type, from its first argument's.
enum class MathResult : std::uint8_t {
    SameAsFirst,
    ScalarOfFirst,
    Transposed,
    SplitStruct,  // modf's and frexp's structure
    I32,
    U32,
    Vec4F32,
    Vec2F32,
    Vec4I32,
    Vec4U32,
};

struct MathFunctionInfo {
    MathFunction function;
    std::string_view wgsl_name;  // "inverseSqrt"
    std::string_view ir_name;    // "InverseSqrt": the WGSL name with its first letter upper-cased
    std::uint8_t arguments;
    MathFirstArgument first;
    MathOtherArguments others;
    MathResult result;
};

// Every math built-in, in the enumeration's order.
std::span<const MathFunctionInfo> math_functions() noexcept;
std::optional<MathFunction> math_function_named(std::string_view wgsl_name) noexcept;
const MathFunctionInfo& math_function_info(MathFunction function) noexcept;

std::string_view expression_kind_name(ExpressionKind kind) noexcept;
std::string_view statement_kind_name(StatementKind kind) noexcept;
std::string_view binary_operator_name(BinaryOperator op) noexcept;

}  // namespace qv::shader_check::wgsl
