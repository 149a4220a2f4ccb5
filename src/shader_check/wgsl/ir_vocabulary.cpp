#include "shader_check/wgsl/ir_vocabulary.hpp"

#include <array>

namespace qv::wgsl {
namespace {

constexpr MathFunctionInfo kMathFunctions[] = {
    {MathFunction::Abs, "abs", "Abs", 1},
    {MathFunction::Min, "min", "Min", 2},
    {MathFunction::Max, "max", "Max", 2},
    {MathFunction::Clamp, "clamp", "Clamp", 3},
    {MathFunction::Saturate, "saturate", "Saturate", 1},
    {MathFunction::Cos, "cos", "Cos", 1},
    {MathFunction::Cosh, "cosh", "Cosh", 1},
    {MathFunction::Sin, "sin", "Sin", 1},
    {MathFunction::Sinh, "sinh", "Sinh", 1},
    {MathFunction::Tan, "tan", "Tan", 1},
    {MathFunction::Tanh, "tanh", "Tanh", 1},
    {MathFunction::Acos, "acos", "Acos", 1},
    {MathFunction::Asin, "asin", "Asin", 1},
    {MathFunction::Atan, "atan", "Atan", 1},
    {MathFunction::Atan2, "atan2", "Atan2", 2},
    {MathFunction::Asinh, "asinh", "Asinh", 1},
    {MathFunction::Acosh, "acosh", "Acosh", 1},
    {MathFunction::Atanh, "atanh", "Atanh", 1},
    {MathFunction::Radians, "radians", "Radians", 1},
    {MathFunction::Degrees, "degrees", "Degrees", 1},
    {MathFunction::Ceil, "ceil", "Ceil", 1},
    {MathFunction::Floor, "floor", "Floor", 1},
    {MathFunction::Round, "round", "Round", 1},
    {MathFunction::Fract, "fract", "Fract", 1},
    {MathFunction::Trunc, "trunc", "Trunc", 1},
    {MathFunction::Modf, "modf", "Modf", 1},
    {MathFunction::Frexp, "frexp", "Frexp", 1},
    {MathFunction::Ldexp, "ldexp", "Ldexp", 2},
    {MathFunction::Exp, "exp", "Exp", 1},
    {MathFunction::Exp2, "exp2", "Exp2", 1},
    {MathFunction::Log, "log", "Log", 1},
    {MathFunction::Log2, "log2", "Log2", 1},
    {MathFunction::Pow, "pow", "Pow", 2},
    {MathFunction::Dot, "dot", "Dot", 2},
    {MathFunction::Cross, "cross", "Cross", 2},
    {MathFunction::Distance, "distance", "Distance", 2},
    {MathFunction::Length, "length", "Length", 1},
    {MathFunction::Normalize, "normalize", "Normalize", 1},
    {MathFunction::FaceForward, "faceForward", "FaceForward", 3},
    {MathFunction::Reflect, "reflect", "Reflect", 2},
    {MathFunction::Refract, "refract", "Refract", 3},
    {MathFunction::Sign, "sign", "Sign", 1},
    {MathFunction::Fma, "fma", "Fma", 3},
    {MathFunction::Mix, "mix", "Mix", 3},
    {MathFunction::Step, "step", "Step", 2},
    {MathFunction::SmoothStep, "smoothstep", "Smoothstep", 3},
    {MathFunction::Sqrt, "sqrt", "Sqrt", 1},
    {MathFunction::InverseSqrt, "inverseSqrt", "InverseSqrt", 1},
    {MathFunction::Transpose, "transpose", "Transpose", 1},
    {MathFunction::Determinant, "determinant", "Determinant", 1},
    {MathFunction::CountTrailingZeros, "countTrailingZeros", "CountTrailingZeros", 1},
    {MathFunction::CountLeadingZeros, "countLeadingZeros", "CountLeadingZeros", 1},
    {MathFunction::CountOneBits, "countOneBits", "CountOneBits", 1},
    {MathFunction::ReverseBits, "reverseBits", "ReverseBits", 1},
    {MathFunction::ExtractBits, "extractBits", "ExtractBits", 3},
    {MathFunction::InsertBits, "insertBits", "InsertBits", 4},
    {MathFunction::FirstTrailingBit, "firstTrailingBit", "FirstTrailingBit", 1},
    {MathFunction::FirstLeadingBit, "firstLeadingBit", "FirstLeadingBit", 1},
    {MathFunction::QuantizeToF16, "quantizeToF16", "QuantizeToF16", 1},
    {MathFunction::Dot4I8Packed, "dot4I8Packed", "Dot4I8Packed", 2},
    {MathFunction::Dot4U8Packed, "dot4U8Packed", "Dot4U8Packed", 2},
    {MathFunction::Pack4x8snorm, "pack4x8snorm", "Pack4x8snorm", 1},
    {MathFunction::Pack4x8unorm, "pack4x8unorm", "Pack4x8unorm", 1},
    {MathFunction::Pack2x16snorm, "pack2x16snorm", "Pack2x16snorm", 1},
    {MathFunction::Pack2x16unorm, "pack2x16unorm", "Pack2x16unorm", 1},
    {MathFunction::Pack2x16float, "pack2x16float", "Pack2x16float", 1},
    {MathFunction::Pack4xI8, "pack4xI8", "Pack4xI8", 1},
    {MathFunction::Pack4xU8, "pack4xU8", "Pack4xU8", 1},
    {MathFunction::Pack4xI8Clamp, "pack4xI8Clamp", "Pack4xI8Clamp", 1},
    {MathFunction::Pack4xU8Clamp, "pack4xU8Clamp", "Pack4xU8Clamp", 1},
    {MathFunction::Unpack4x8snorm, "unpack4x8snorm", "Unpack4x8snorm", 1},
    {MathFunction::Unpack4x8unorm, "unpack4x8unorm", "Unpack4x8unorm", 1},
    {MathFunction::Unpack2x16snorm, "unpack2x16snorm", "Unpack2x16snorm", 1},
    {MathFunction::Unpack2x16unorm, "unpack2x16unorm", "Unpack2x16unorm", 1},
    {MathFunction::Unpack2x16float, "unpack2x16float", "Unpack2x16float", 1},
    {MathFunction::Unpack4xI8, "unpack4xI8", "Unpack4xI8", 1},
    {MathFunction::Unpack4xU8, "unpack4xU8", "Unpack4xU8", 1},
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

static_assert(std::size(kExpressionKindNames) == kExpressionKindCount);
static_assert(std::size(kStatementKindNames) == kStatementKindCount);
static_assert(std::size(kBinaryOperatorNames) == kBinaryOperatorCount);
static_assert(std::size(kMathFunctions) == std::size_t(MathFunction::Unpack4xU8) + 1);

constexpr bool math_table_in_order() {
    for (std::size_t i = 0; i < std::size(kMathFunctions); ++i)
        if (std::size_t(kMathFunctions[i].function) != i) return false;
    return true;
}
static_assert(math_table_in_order());

}  // namespace

std::span<const MathFunctionInfo> math_functions() noexcept { return kMathFunctions; }

std::optional<MathFunction> math_function_named(std::string_view wgsl_name) noexcept {
    for (const MathFunctionInfo& info : kMathFunctions)
        if (info.wgsl_name == wgsl_name) return info.function;
    return std::nullopt;
}

const MathFunctionInfo& math_function_info(MathFunction function) noexcept {
    return kMathFunctions[std::size_t(function)];
}

std::string_view expression_kind_name(ExpressionKind kind) noexcept { return kExpressionKindNames[std::size_t(kind)]; }
std::string_view statement_kind_name(StatementKind kind) noexcept { return kStatementKindNames[std::size_t(kind)]; }
std::string_view binary_operator_name(BinaryOperator op) noexcept { return kBinaryOperatorNames[std::size_t(op)]; }

}  // namespace qv::wgsl
