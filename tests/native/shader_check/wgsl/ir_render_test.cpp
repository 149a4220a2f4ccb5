// The IR's debug renderings: an expression or statement as its kind and
// fields, handles as "[N]", built-ins by their upper-camel names, optional
// names as Some("f") or None.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lowered_text.hpp"
#include "shader_check/wgsl/ir_render.hpp"

namespace qv::shader_check::wgsl {
namespace {

using testing::function_named;
using testing::lowered_module;

// The renderings of a function's expressions, in handle order.
std::vector<std::string> rendered_expressions(const Module& m, const Function& f) {
    // Row i is the expression with handle i, because handles count up from 0 without gaps. That
    // lets the tests below read a handle such as [5] in a rendering as an index into the expected
    // list. The module's type arena is passed along because a rendering can name a type, as in
    // "ty: f32".
    std::vector<std::string> rows;
    for (ExpressionHandle h = 0; h < f.expressions.size(); ++h) rows.push_back(render_expression(m.types, f.expressions[h]));
    return rows;
}

// Lowers one function that uses a different expression kind on almost every line, then compares
// the start of its arena. Handles follow evaluation order, so inserting an expression early in the
// shader renumbers the ones after it.
TEST(WgslRender, ExpressionsAsKindAndFields) {
    const Module m = std::get<Module>(lowered_module(
        "fn f(x: f32, v: vec3<f32>) -> f32 {\n"
        "  let a = cosh(x);\n  let b = clamp(x, 0.0, 1.0);\n  let c = v.zx;\n  let d = a + b;\n"
        "  let e = select(a, b, d > 0.5);\n  let g = i32(x);\n  return d + c.y + f32(g) + e;\n}"));
    const std::vector<std::string> rows = rendered_expressions(m, function_named(m, "f"));
    // The two arguments take [0] and [1], cosh(x) takes [2], and clamp's literals take [3] and [4]
    // before clamp itself becomes [5]. A let adds no row: a + b refers straight to [2] and [5].
    // The literals are f32 because x is. In select(a, b, d > 0.5) the first value is the rejected
    // one, so accept is b at [5] and reject is a at [2]. The conversion's Some(4) is the width of
    // i32 in bytes.
    const std::vector<std::string> expected = {
        "FunctionArgument { index: [0] }",
        "FunctionArgument { index: [1] }",
        "Math { fun: Cosh, arg: [0], arg1: None, arg2: None, arg3: None }",
        "Literal { value: 0.0, ty: f32 }",
        "Literal { value: 1.0, ty: f32 }",
        "Math { fun: Clamp, arg: [0], arg1: Some([3]), arg2: Some([4]), arg3: None }",
        "Swizzle { size: 2, vector: [1], pattern: [Z, X] }",
        "Binary { op: Add, left: [2], right: [5] }",
        "Literal { value: 0.5, ty: f32 }",
        "Binary { op: Greater, left: [7], right: [8] }",
        "Select { condition: [9], accept: [5], reject: [2] }",  // select(f, t, c),
        "Conversion { expr: [0], kind: Sint, convert: Some(4) }",
    };
    // Stops the test when there are too few rows, since the next line forms an iterator that many
    // places past the beginning. The return expression adds further rows, so the sizes are not
    // compared for equality.
    ASSERT_GE(rows.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + expected.size()), expected);
}

// Checks statements by looking for whole rendered rows, wherever they stand, so that their order
// and any other statements of f stay out of the test.
TEST(WgslRender, StatementsAsKindAndFields) {
    const Module m = std::get<Module>(lowered_module(
        "fn g(x: f32) -> f32 { return x; }\n"
        "fn f(x: f32) {\n  var y = x;\n  if (x > 0.0) { y = g(x); } else { discard; }\n  return;\n}"));
    const Function& f = function_named(m, "f");
    std::vector<std::string> rows;
    // A function keeps its blocks in one flat list, and an If refers to its two branches by
    // number. These two loops therefore reach the discard inside the else branch without any
    // recursion.
    for (const Block& block : f.blocks)
        for (const Statement& s : block) rows.push_back(render_statement(s));
    // Covers the statements not spelled out below, such as the store into y: an empty or all-blank
    // rendering has no character other than a space and fails here.
    for (const std::string& row : rows) EXPECT_NE(row.find_first_not_of(' '), std::string::npos);
    // Compares the complete row, so a rendering with an extra or missing field does not pass as a
    // partial match.
    const auto has = [&](const std::string& text) {
        for (const std::string& row : rows)
            if (row == text) return true;
        return false;
    };
    EXPECT_TRUE(has("Discard"));
    EXPECT_TRUE(has("Return { value: None }"));
    // [3] is the comparison's expression handle, while [1] and [2] number blocks. The call result
    // in the next check is [4], the expression handle right after the comparison, and its function
    // [0] is g, which is declared first.
    EXPECT_TRUE(has("If { condition: [3], accept: [1], reject: [2] }")) << ::testing::PrintToString(rows);
    EXPECT_TRUE(has("Call { function: [0], arguments: [[0]], result: Some([4]) }")) << ::testing::PrintToString(rows);
}

TEST(WgslRender, HandlesBuiltInsAndNames) {
    EXPECT_EQ(render_handle(0), "[0]");
    // A handle this large prints as a negative number if it ever passes through a signed 32-bit
    // integer.
    EXPECT_EQ(render_handle(4294967294u), "[4294967294]");
    EXPECT_EQ(render_optional_handle(7), "Some([7])");
    // The absent handle is a reserved handle value, not an empty std::optional, whereas an absent
    // name below is std::nullopt.
    EXPECT_EQ(render_optional_handle(kNoExpression), "None");
    EXPECT_EQ(render_optional_name(std::string("f")), "Some(\"f\")");
    EXPECT_EQ(render_optional_name(std::nullopt), "None");
    const Module m = std::get<Module>(lowered_module(
        "@fragment fn fs(@builtin(front_facing) ff: bool, @location(2) uv: vec2<f32>) -> @builtin(frag_depth) f32 {\n"
        "  return uv.x;\n}"));
    const Function& fs = function_named(m, "fs");
    // Both the result and its binding are optional, so the test must stop here before the next
    // lines dereference them.
    ASSERT_TRUE(fs.result && fs.result->binding);
    EXPECT_EQ(render_builtin(*fs.result->binding), "FragDepth");
    EXPECT_EQ(render_builtin(*fs.arguments[0].binding), "FrontFacing");
    // One binding type holds built-ins and locations alike; a location is rendered with its
    // number.
    EXPECT_EQ(render_builtin(*fs.arguments[1].binding), "Location(2)");
}

// A literal is a scalar type plus raw bits, and the type alone decides how the bits read:
// 0xFFFFFFFF is -1 as i32 and 4294967295 as u32. Concrete floats hold a 32-bit pattern and
// abstract ones a 64-bit pattern. Floats print in a short form, so 0.1f gives 0.1 and not the
// longer decimal it widens to, and 2.0 keeps its point. 1e300 lies beyond f32, so it shows that an
// abstract float is not narrowed on the way.
TEST(WgslRender, LiteralsOfEveryScalar) {
    const std::vector<std::pair<Literal, std::string>> rows = {
        {{kF32, std::bit_cast<std::uint32_t>(2.0f)}, "2.0"},
        {{kF32, std::bit_cast<std::uint32_t>(0.1f)}, "0.1"},
        {{kI32, 0xFFFFFFFFu}, "-1"},
        {{kU32, 4294967295u}, "4294967295"},
        {{kBool, 1}, "true"},
        {{kAbstractInt, std::uint64_t(-5)}, "-5"},
        {{kAbstractFloat, std::bit_cast<std::uint64_t>(0.1)}, "0.1"},
        {{kAbstractFloat, std::bit_cast<std::uint64_t>(1e300)}, "1e+300"},
    };
    for (const auto& [literal, text] : rows) EXPECT_EQ(render_literal(literal), text);
}

}  // namespace
}  // namespace qv::shader_check::wgsl
