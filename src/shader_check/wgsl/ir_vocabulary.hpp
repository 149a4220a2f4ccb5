// The fixed vocabulary of the typed shader IR: the kinds of expressions and
// statements, the binary operators and the math built-ins. The evaluator and
// the contract checks switch over these lists and print their names, so the
// orders and the names are part of the IR's interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qv::wgsl {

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

// The math built-ins in their fixed order; everything after InverseSqrt is
// outside what the interval evaluator models.
enum class MathFunction : std::uint8_t {
    Abs, Min, Max, Clamp, Saturate, Cos, Cosh, Sin, Sinh, Tan, Tanh, Acos, Asin, Atan, Atan2, Asinh, Acosh,
    Atanh, Radians, Degrees, Ceil, Floor, Round, Fract, Trunc, Modf, Frexp, Ldexp, Exp, Exp2, Log, Log2, Pow,
    Dot, Cross, Distance, Length, Normalize, FaceForward, Reflect, Refract, Sign, Fma, Mix, Step, SmoothStep,
    Sqrt, InverseSqrt,
    Transpose, Determinant,
    CountTrailingZeros, CountLeadingZeros, CountOneBits, ReverseBits, ExtractBits, InsertBits,
    FirstTrailingBit, FirstLeadingBit,
    QuantizeToF16,
    Dot4I8Packed, Dot4U8Packed,
    Pack4x8snorm, Pack4x8unorm, Pack2x16snorm, Pack2x16unorm, Pack2x16float, Pack4xI8, Pack4xU8,
    Pack4xI8Clamp, Pack4xU8Clamp,
    Unpack4x8snorm, Unpack4x8unorm, Unpack2x16snorm, Unpack2x16unorm, Unpack2x16float, Unpack4xI8, Unpack4xU8,
};

struct MathFunctionInfo {
    MathFunction function;
    std::string_view wgsl_name;  // "inverseSqrt"
    std::string_view ir_name;    // "InverseSqrt": the WGSL name with its first letter upper-cased
    std::uint8_t arguments;
};

// Every math built-in, in the enumeration's order.
std::span<const MathFunctionInfo> math_functions() noexcept;
std::optional<MathFunction> math_function_named(std::string_view wgsl_name) noexcept;
const MathFunctionInfo& math_function_info(MathFunction function) noexcept;

std::string_view expression_kind_name(ExpressionKind kind) noexcept;
std::string_view statement_kind_name(StatementKind kind) noexcept;
std::string_view binary_operator_name(BinaryOperator op) noexcept;

}  // namespace qv::wgsl
