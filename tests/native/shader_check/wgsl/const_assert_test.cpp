// Constant assertions at module and function scope: a constant bool that
// holds passes, one that fails or is no constant is refused at its place.
// Constant vectors hold their components' values.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <variant>

#include "lowered_text.hpp"

namespace qv::shader_check::wgsl {
namespace {

using testing::lowered_module;

struct ConstAssertRow {
    const char* source;
    const char* refusal;  // "" when the module lowers
};

class WgslConstAssert : public ::testing::TestWithParam<ConstAssertRow> {};

TEST_P(WgslConstAssert, HoldsOrIsRefusedAtItsLine) {
    const auto result = lowered_module(GetParam().source);
    if (std::string(GetParam().refusal).empty()) {
        EXPECT_TRUE(std::holds_alternative<Module>(result)) << std::get<std::string>(result);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << GetParam().source;
        EXPECT_EQ(std::get<std::string>(result), GetParam().refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WgslConstAssert,
    ::testing::Values(ConstAssertRow{"const_assert 1 < 2;", ""},
                      ConstAssertRow{"const x = 1;\n\nconst_assert 2 < 1;", "3:1: const_assert failed"},
                      ConstAssertRow{"const n = 4u;\nconst_assert n * 2u == 8u;", ""},
                      ConstAssertRow{"const n = 4u;\nconst_assert n > 8u;", "2:1: const_assert failed"},
                      ConstAssertRow{"const_assert true && !false;", ""},
                      ConstAssertRow{"const_assert 0.5 * 4.0 == 2.0;", ""},
                      ConstAssertRow{"fn f() {\n  const k = 3;\n  const_assert k == 3;\n}", ""},
                      ConstAssertRow{"fn f() {\n  const k = 3;\n  const_assert k == 4;\n}", "3:3: const_assert failed"},
                      ConstAssertRow{"fn f(x: i32) {\n  const_assert x == 4;\n}",
                                     "2:3: const_assert needs a constant bool expression"},
                      ConstAssertRow{"const_assert 1;", "1:1: const_assert needs a constant bool expression"},
                      // Overrides are unknown until a pipeline sets them: refused at the use.
                      ConstAssertRow{"override o: bool;\nconst_assert o;",
                                     "2:14: a constant expression cannot read override o"}));

// `const c = vec3(b, 0.0, 1.0)` of a constant `b` is a compose of three
// literals (2.0 folded from `a * 2.0`), and a splat of a constant holds
// its literal: the forms constant evaluation models.
TEST(WgslConstantVectors, HoldLiteralsNotNames) {
    const auto result = lowered_module(
        "const a = 1.0;\nconst b = a * 2.0;\nconst c = vec3(b, 0.0, 1.0);\nconst s = vec2<f32>(b);\n"
        "const n = 4294967295u;");
    ASSERT_TRUE(std::holds_alternative<Module>(result)) << std::get<std::string>(result);
    const Module& m = std::get<Module>(result);
    const auto literal_of = [&](ExpressionHandle h) {
        const Expression& e = m.constant_expressions[h];
        EXPECT_EQ(e.kind, ExpressionKind::Literal);
        return e.literal;
    };
    ASSERT_EQ(m.constants.size(), 5u);
    const Literal b = literal_of(m.constants[1].init);
    EXPECT_EQ(b.scalar, kAbstractFloat);
    EXPECT_EQ(std::bit_cast<double>(b.bits), 2.0);
    const Expression& c = m.constant_expressions[m.constants[2].init];
    ASSERT_EQ(c.kind, ExpressionKind::Compose);
    ASSERT_EQ(c.operands.size(), 3u);
    const double expected[] = {2.0, 0.0, 1.0};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(std::bit_cast<double>(literal_of(c.operands[i]).bits), expected[i]);
    const Expression& splat = m.constant_expressions[m.constants[3].init];
    ASSERT_EQ(splat.kind, ExpressionKind::Splat);
    const Literal lane = literal_of(splat.operand);
    EXPECT_EQ(lane.scalar, kF32);
    EXPECT_EQ(std::bit_cast<float>(static_cast<std::uint32_t>(lane.bits)), 2.0f);
    const Literal n = literal_of(m.constants[4].init);
    EXPECT_EQ(n.scalar, kU32);
    EXPECT_EQ(n.bits, 4294967295u);
    EXPECT_EQ(std::get<std::string>(lowered_module("const m: u32 = 4294967296;")), "1:1: the value does not fit u32");
}

}  // namespace
}  // namespace qv::shader_check::wgsl
