// The IR's fixed vocabulary: the math list's order and names, operator
// numbering, and the kind lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shader_check/wgsl/ir.hpp"
#include "shader_check/wgsl/ir_vocabulary.hpp"

namespace qv::shader_check::wgsl {
namespace {

// Pins the math list in three stretches: 48 names in fixed order, 13 more in fixed order, then 16
// packing functions whose order is left open. A function inserted in the middle fails here by
// shifting the names behind it.
TEST(IrVocabulary, MathListOrderAndNames) {
    const auto list = math_functions();
    std::vector<std::string> ir_names;
    for (const auto& info : list) ir_names.emplace_back(info.ir_name);
    const std::vector<std::string> modelled = {
        "Abs", "Min", "Max", "Clamp", "Saturate", "Cos", "Cosh", "Sin", "Sinh", "Tan", "Tanh", "Acos", "Asin",
        "Atan", "Atan2", "Asinh", "Acosh", "Atanh", "Radians", "Degrees", "Ceil", "Floor", "Round", "Fract",
        "Trunc", "Modf", "Frexp", "Ldexp", "Exp", "Exp2", "Log", "Log2", "Pow", "Dot", "Cross", "Distance",
        "Length", "Normalize", "FaceForward", "Reflect", "Refract", "Sign", "Fma", "Mix", "Step", "Smoothstep",
        "Sqrt", "InverseSqrt"};
    // The comparison below takes an iterator 48 places in, so a shorter list has to end the test
    // first.
    ASSERT_GE(ir_names.size(), modelled.size());
    EXPECT_EQ(std::vector<std::string>(ir_names.begin(), ir_names.begin() + modelled.size()), modelled);
    // After inverseSqrt: exactly transpose, determinant, the bit built-ins,
    // quantizeToF16, the packed dot products, then pack/unpack.
    const std::vector<std::string> after = {
        "Transpose", "Determinant", "CountTrailingZeros", "CountLeadingZeros", "CountOneBits", "ReverseBits",
        "ExtractBits", "InsertBits", "FirstTrailingBit", "FirstLeadingBit", "QuantizeToF16", "Dot4I8Packed",
        "Dot4U8Packed"};
    EXPECT_EQ(std::vector<std::string>(ir_names.begin() + modelled.size(),
                                       ir_names.begin() + modelled.size() + after.size()),
              after);
    // rfind with position 0 can match only at the start, which makes it a prefix test. Both
    // prefixes are needed, as "Unpack" does not begin with "Pack".
    for (std::size_t i = modelled.size() + after.size(); i < ir_names.size(); ++i)
        EXPECT_TRUE(ir_names[i].rfind("Pack", 0) == 0 || ir_names[i].rfind("Unpack", 0) == 0) << ir_names[i];
    // 48 + 13 + 16 = 77 entries, so an extra or missing packing function is noticed even though
    // the loop above checks prefixes alone.
    EXPECT_EQ(ir_names.size(), modelled.size() + after.size() + 16);
}

// Goes from the WGSL spelling to the enum value and from there to its table entry, so a table
// whose order no longer agrees with the enum gives a wrong name or argument count. The rows range
// from one argument to the four of insertBits, which is as many as a Math expression has fields
// for.
TEST(IrVocabulary, MathLookupByWgslName) {
    struct Row {
        const char* wgsl;
        MathFunction function;
        const char* ir;
        int arguments;
    };
    const Row rows[] = {{"cosh", MathFunction::Cosh, "Cosh", 1},
                        {"clamp", MathFunction::Clamp, "Clamp", 3},
                        {"mix", MathFunction::Mix, "Mix", 3},
                        {"fma", MathFunction::Fma, "Fma", 3},
                        {"inverseSqrt", MathFunction::InverseSqrt, "InverseSqrt", 1},
                        {"insertBits", MathFunction::InsertBits, "InsertBits", 4},
                        {"unpack2x16float", MathFunction::Unpack2x16float, "Unpack2x16float", 1}};
    for (const Row& row : rows) {
        const auto found = math_function_named(row.wgsl);
        ASSERT_TRUE(found.has_value()) << row.wgsl;
        EXPECT_EQ(*found, row.function);
        EXPECT_EQ(math_function_info(*found).ir_name, row.ir);
        EXPECT_EQ(math_function_info(*found).arguments, row.arguments);
    }
    // Lookup is by exact WGSL spelling, so the IR's own "Cosh" is not found. select, dpdx and
    // textureSample are WGSL built-ins but not math functions; for them, as for an empty name, the
    // answer is an empty optional and not an error.
    for (const char* not_math : {"Cosh", "textureSample", "select", "dpdx", ""})
        EXPECT_FALSE(math_function_named(not_math).has_value()) << not_math;
}

// The numeric values themselves are fixed here, not just the names. An operator added or moved
// ahead of one of these three changes its number and fails the test, while the name checks catch a
// name table that has slipped against the enum.
TEST(IrVocabulary, BinaryOperatorNumbering) {
    EXPECT_EQ(int(BinaryOperator::Add), 0);
    EXPECT_EQ(int(BinaryOperator::LogicalAnd), 14);
    EXPECT_EQ(int(BinaryOperator::ShiftRight), 17);
    EXPECT_EQ(binary_operator_name(BinaryOperator::ShiftRight), "ShiftRight");
    EXPECT_EQ(binary_operator_name(BinaryOperator::InclusiveOr), "InclusiveOr");
}

// Samples two names from each kind list, one short and one from the ray query kinds, to see that
// the enum and its names stay in step.
TEST(IrVocabulary, KindNames) {
    EXPECT_EQ(expression_kind_name(ExpressionKind::Literal), "Literal");
    EXPECT_EQ(expression_kind_name(ExpressionKind::RayQueryGetIntersection), "RayQueryGetIntersection");
    EXPECT_EQ(statement_kind_name(StatementKind::Emit), "Emit");
    EXPECT_EQ(statement_kind_name(StatementKind::RayQuery), "RayQuery");
}

}  // namespace
}  // namespace qv::shader_check::wgsl

namespace qv::shader_check::wgsl {
namespace {

// An operand has to be appended before the expression that uses it, because its handle exists only
// once append has returned. Handles therefore count up in evaluation order, and an expression
// refers back to smaller ones.
TEST(IrExpressionArena, HandlesFollowEvaluationOrderWithTheirSpans) {
    ExpressionArena arena;
    Expression one;
    // Literals are stored as bits: 0x3F800000 is 1.0 as an f32. The kind is not set here and keeps
    // its default, unlike the negation below.
    one.literal = Literal{kF32, 0x3F800000u};
    Expression negate;
    negate.kind = ExpressionKind::Unary;
    negate.unary = UnaryOperator::Negate;
    const auto first = arena.append(one, Span{4, 7});
    ASSERT_TRUE(first.ok());
    // Must come between the two appends: the first supplies the handle, and the second stores the
    // expression with it.
    negate.operand = *first;
    const auto second = arena.append(negate, Span{3, 7});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*first, 0u);
    EXPECT_EQ(*second, 1u);
    EXPECT_EQ(arena[*second].operand, *first);
    // The two spans differ in their first number, so a lookup that returned the other expression's
    // span would fail. The extra parentheses keep the comma inside the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(arena.span(*first), (Span{4, 7}));
    EXPECT_EQ(arena.span(*second), (Span{3, 7}));
    EXPECT_EQ(arena.size(), 2u);
}

}  // namespace
}  // namespace qv::shader_check::wgsl
