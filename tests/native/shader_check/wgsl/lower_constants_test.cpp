// Module constants and overrides in the module's constant arena, constant
// folding, global variables' bindings and initialisers, and the scope of a
// loop body's names in its continuing block.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "lowered_text.hpp"
#include "shader_check/wgsl/const_fold.hpp"

namespace qv::shader_check::wgsl {
namespace {

using testing::block_text;
using testing::lower_fn;
using testing::lowered_module;

// The reference aims into m.constants, so m must outlive it and must not be a temporary. A missing
// name throws, because a reference has no empty state to return; the test framework then reports
// the test as failed.
const NamedConstant& constant_named(const Module& m, const std::string& name) {
    for (const NamedConstant& c : m.constants)
        if (c.name == name) return c;
    throw std::runtime_error("no constant " + name);
}

// "kind:type" of a constant's initialiser, with a literal's value.
std::string init_text(const Module& m, ExpressionHandle h) {
    // h must be a real handle. A declaration without an initialiser holds kNoExpression, and the
    // tests compare that directly instead of passing it here.
    const Expression& e = m.constant_expressions[h];
    std::string out = std::string(expression_kind_name(e.kind)) + ":" + m.types.render(m.constant_expression_types[h]);
    if (e.kind == ExpressionKind::Literal) {
        switch (e.literal.scalar.kind) {
            // bits is 64 bits wide and an f32 keeps its pattern in the low half. std::bit_cast
            // needs equal sizes, hence the cut to 32 bits first; an abstract float below uses all
            // 64 as a double. std::to_string prints six decimals, which is why the tables expect
            // 3.141593.
            case ScalarKind::Float: out += "=" + std::to_string(std::bit_cast<float>(std::uint32_t(e.literal.bits))); break;
            case ScalarKind::AbstractFloat: out += "=" + std::to_string(std::bit_cast<double>(e.literal.bits)); break;
            case ScalarKind::Sint: out += "=" + std::to_string(std::int32_t(std::uint32_t(e.literal.bits))); break;
            // Takes bool, u32 and abstract integers. Read as a signed 64-bit number, an abstract
            // -5 prints with its sign, and a u32 of 4294967295 stays positive because its upper
            // half is zero.
            default: out += "=" + std::to_string(std::int64_t(e.literal.bits)); break;
        }
    }
    return out;
}

TEST(WgslLowerConstants, ModuleConstantsFoldInAnyDeclarationOrder) {
    // HALF_PI is written before PI, so lowering has to follow the references and not the text. PI
    // stays abstract, and only the declared type of HALF_PI makes the quotient an f32. MASK is 16
    // - 1 = 15, and BIG is 16000000000, far above the largest u32.
    const auto m = lowered_module(R"(
        const HALF_PI: f32 = PI / 2.0;
        const PI = 3.14159265358979;
        const MASK = (1u << 4u) - 1u;
        const NEG = -(2 + 3);
        const BIG = 4000000000 * 4;
        const DIR: vec3<f32> = vec3(0, 1, 0);
        const LESS = 1.5 < PI;
        fn f() {})");
    ASSERT_TRUE(std::holds_alternative<Module>(m)) << std::get<std::string>(m);
    const Module& module = std::get<Module>(m);
    struct Row {
        const char* name;
        const char* type;
        const char* init;
    };
    const Row rows[] = {
        {"PI", "AbstractFloat", "Literal:AbstractFloat=3.141593"},
        {"HALF_PI", "f32", "Literal:f32=1.570796"},
        {"MASK", "u32", "Literal:u32=15"},
        {"NEG", "AbstractInt", "Literal:AbstractInt=-5"},
        // Abstract integers fold at 64 bits: no i32 overflow.
        {"BIG", "AbstractInt", "Literal:AbstractInt=16000000000"},
        {"DIR", "vec3<f32>", "Compose:vec3<f32>"},
        {"LESS", "bool", "Literal:bool=1"},
    };
    for (const Row& row : rows) {
        const NamedConstant& c = constant_named(module, row.name);
        EXPECT_FALSE(c.is_override) << row.name;
        EXPECT_EQ(module.types.render(c.type), row.type) << row.name;
        EXPECT_EQ(init_text(module, c.init), row.init) << row.name;
    }
    // PI comes before HALF_PI, which names it.
    EXPECT_EQ(module.constants[0].name, "PI");
}

TEST(WgslLowerConstants, UsesOfAConstantAreNamedConstantsOfTheirUsesType) {
    // SCALE is untyped, so each use decides its type: f32 beside x, and the default i32 in c,
    // where nothing asks for another. LIMIT is declared u32 and keeps that type.
    auto l = lower_fn(R"(
        const SCALE = 2;
        const LIMIT: u32 = 8u;
        fn f(x: f32, n: u32) -> f32 {
            let a = x * SCALE;
            let b = n < LIMIT;
            let c = SCALE;
            return a;
        })");
    ASSERT_TRUE(l.f);
    std::vector<std::string> rows;
    for (const auto& [h, name] : l.f->named_expressions) {
        const Expression& e = l.f->expressions[h];
        // In the two binary expressions the constant is the right operand; the let c names the
        // constant's expression directly.
        const ExpressionHandle named = e.kind == ExpressionKind::Binary ? e.operands[1] : h;
        rows.push_back(name + ":" + std::string(expression_kind_name(l.f->expressions[named].kind)) + ":" +
                       l.module.types.render(l.f->expression_types[named]));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"a:NamedConstant:f32", "b:NamedConstant:u32", "c:NamedConstant:i32"}));
    // Constants are not evaluated at a point.
    EXPECT_EQ(block_text(*l.f, 0), "Emit Return");
}

TEST(WgslLowerConstants, FunctionConstantsFold) {
    // Both declarations get an entry among the named expressions, K at 0 and k at 1. K folds, 1.0
    // / 4.0 = 0.25, while the let has equally constant operands and still keeps its
    // multiplication.
    auto l = lower_fn("fn f() -> f32 { const K = 1.0 / 4.0; let k = 2.0 * 3.0; return K; }");
    ASSERT_TRUE(l.f);
    const Expression& k = l.f->expressions[l.f->named_expressions[0].first];
    EXPECT_EQ(k.kind, ExpressionKind::Literal);
    EXPECT_EQ(std::bit_cast<float>(std::uint32_t(k.literal.bits)), 0.25f);
    // A let keeps its arithmetic.
    EXPECT_EQ(l.f->expressions[l.f->named_expressions[1].first].kind, ExpressionKind::Binary);
}

// Math built-ins on constants fold to literals: abstract arguments at
// abstract precision, concrete ones in their type.
TEST(WgslLowerConstants, ConstantMathBuiltinsFold) {
    const auto m = lowered_module(R"(
        const ROOT = sqrt(2.0);
        const ROOT32: f32 = sqrt(2.0);
        const WAVE = sin(0.0) + cos(0.0);
        const POWER = pow(2.0, 10.0);
        const GROWTH = exp(0.0);
        const DOWN = floor(-1.5);
        const UP = ceil(1.25);
        const SIZE = abs(-3);
        const LOW = min(2u, 7u);
        const HIGH = max(2, 7.5);
        const KEPT = clamp(300, 0, 255);
        const KEPT_F = clamp(0.5f, 0.0, 0.25);
        const EVEN = round(2.5);
        fn f() {})");
    ASSERT_TRUE(std::holds_alternative<Module>(m)) << std::get<std::string>(m);
    const Module& module = std::get<Module>(m);
    struct Row {
        const char* name;
        const char* init;
    };
    // ROOT and ROOT32 print alike at six decimals and differ in their type. In max(2, 7.5) the
    // integer joins the abstract float, and in clamp(0.5f, 0.0, 0.25) the one f32 makes the other
    // arguments f32, with 0.5 cut to the high bound 0.25. floor(-1.5) goes down to -2, and
    // round(2.5) gives 2 because a tie goes to the even neighbour.
    const Row rows[] = {
        {"ROOT", "Literal:AbstractFloat=1.414214"},
        {"ROOT32", "Literal:f32=1.414214"},
        {"WAVE", "Literal:AbstractFloat=1.000000"},
        {"POWER", "Literal:AbstractFloat=1024.000000"},
        {"GROWTH", "Literal:AbstractFloat=1.000000"},
        {"DOWN", "Literal:AbstractFloat=-2.000000"},
        {"UP", "Literal:AbstractFloat=2.000000"},
        {"SIZE", "Literal:AbstractInt=3"},
        {"LOW", "Literal:u32=2"},
        {"HIGH", "Literal:AbstractFloat=7.500000"},
        {"KEPT", "Literal:AbstractInt=255"},
        {"KEPT_F", "Literal:f32=0.250000"},
        {"EVEN", "Literal:AbstractFloat=2.000000"},
    };
    for (const Row& row : rows) EXPECT_EQ(init_text(module, constant_named(module, row.name).init), row.init) << row.name;
    // Abstract precision: the double root, not the f32 one widened.
    EXPECT_EQ(std::bit_cast<double>(module.constant_expressions[constant_named(module, "ROOT").init].literal.bits),
              std::sqrt(2.0));
}

TEST(WgslLowerConstants, ConstantSelectAndConversionsFold) {
    const auto m = lowered_module(R"(
        const PICK = select(1.0, 2.0, 1 < 2);
        const PICK_U = select(3u, 4u, false);
        const WIDE = f32(2u);
        const CUT = u32(3.75);
        const NEG_CUT = i32(-2.5f);
        const BITS = u32(-1i);
        const FLAG = bool(0u);
        const ONE = f32(true);
        const HUGE = i32(3e9f);
        fn f() {})");
    ASSERT_TRUE(std::holds_alternative<Module>(m)) << std::get<std::string>(m);
    const Module& module = std::get<Module>(m);
    struct Row {
        const char* name;
        const char* init;
    };
    // PICK shows that select gives an f32 even when both values are untyped. Conversion to an
    // integer drops the fraction towards zero: 3.75 gives 3 and -2.5 gives -2. u32(-1i) keeps the
    // bits, hence 4294967295. 3e9 is above the largest i32, 2147483647.
    const Row rows[] = {
        {"PICK", "Literal:f32=2.000000"},    {"PICK_U", "Literal:u32=3"},
        {"WIDE", "Literal:f32=2.000000"},    {"CUT", "Literal:u32=3"},
        {"NEG_CUT", "Literal:i32=-2"},       {"BITS", "Literal:u32=4294967295"},
        {"FLAG", "Literal:bool=0"},          {"ONE", "Literal:f32=1.000000"},
        // Out of the integer's range: the conversion stays as written.
        {"HUGE", "Conversion:i32"},
    };
    for (const Row& row : rows) EXPECT_EQ(init_text(module, constant_named(module, row.name).init), row.init) << row.name;
}

// Constant vector arithmetic folds lane by lane into a compose of literals.
TEST(WgslLowerConstants, ConstantVectorArithmeticFolds) {
    // The rows pair each operator with a different source of lanes: constructors, a single value
    // spread over all lanes as in vec2(3u), and the named vector BASE. BASE stays untyped in its
    // lanes, so BASE.y is an AbstractFloat, while BASE * 2.0 comes out as vec3<f32>.
    const auto m = lowered_module(R"(
        const SCALED = vec3(1.0, 2.0, 3.0) * 2.0;
        const SUM = vec2<u32>(1u, 2u) + vec2(3u);
        const BELOW = vec2(1, 5) < vec2(3);
        const WRAPS = vec2<i32>(2147483647, 0) + vec2<i32>(1, 0);
        const BASE = vec3(1.0, 2.0, 3.0);
        const FROM_NAME = BASE * 2.0;
        const NEGATED = -vec2<f32>(1.0, 2.0);
        const NEGATED_NAME = -BASE;
        const LANE = BASE.y;
        const LANES = vec3<u32>(4u, 5u, 6u).zx;
        fn f() {})");
    ASSERT_TRUE(std::holds_alternative<Module>(m)) << std::get<std::string>(m);
    const Module& module = std::get<Module>(m);
    // init_text gives no value for a Compose, so the lanes are appended one by one; for other
    // kinds the text is that of init_text alone. The lane handles index the module's constant
    // arena, as the initialiser itself does.
    const auto lanes_text = [&](const char* name) {
        const ExpressionHandle h = constant_named(module, name).init;
        const Expression& e = module.constant_expressions[h];
        std::string out = init_text(module, h);
        if (e.kind == ExpressionKind::Compose)
            for (const ExpressionHandle lane : e.operands) out += " " + init_text(module, lane);
        return out;
    };
    EXPECT_EQ(lanes_text("SCALED"),
              "Compose:vec3<f32> Literal:f32=2.000000 Literal:f32=4.000000 Literal:f32=6.000000");
    // The splat vec2(3u) adds 3 to both lanes: 1 + 3 = 4 and 2 + 3 = 5.
    EXPECT_EQ(lanes_text("SUM"), "Compose:vec2<u32> Literal:u32=4 Literal:u32=5");
    EXPECT_EQ(lanes_text("BELOW"), "Compose:vec2<bool> Literal:bool=1 Literal:bool=0");
    // Concrete integers wrap around, as they do at run time.
    EXPECT_EQ(lanes_text("WRAPS"), "Compose:vec2<i32> Literal:i32=-2147483648 Literal:i32=0");
    // A named constant vector is read through its literals; negation folds
    // lane by lane.
    EXPECT_EQ(lanes_text("FROM_NAME"),
              "Compose:vec3<f32> Literal:f32=2.000000 Literal:f32=4.000000 Literal:f32=6.000000");
    EXPECT_EQ(lanes_text("NEGATED"), "Compose:vec2<f32> Literal:f32=-1.000000 Literal:f32=-2.000000");
    EXPECT_EQ(lanes_text("NEGATED_NAME"),
              "Compose:vec3<f32> Literal:f32=-1.000000 Literal:f32=-2.000000 Literal:f32=-3.000000");
    // Lanes and swizzles of a constant vector are its literals.
    EXPECT_EQ(lanes_text("LANE"), "Literal:AbstractFloat=2.000000");
    // The swizzle sets the order and the count: zx of (4, 5, 6) is (6, 4), a vec2 built from a
    // vec3.
    EXPECT_EQ(lanes_text("LANES"), "Compose:vec2<u32> Literal:u32=6 Literal:u32=4");
}

// A function's abstract const takes its type where it is used, as a
// module const does: one const serves a u32 and an i32, and a value too
// large for i32 stays whole until a u32 takes it.
TEST(WgslLowerConstants, AbstractFunctionConstantsTakeTheirTypeAtEachUse) {
    // BIG is 3000000000, above the i32 limit of 2147483647 and below that of u32, so giving the
    // const a default type at its declaration would break the let b.
    const auto m = lowered_module(
        "fn f() -> f32 {\n  const S = 5;\n  const BIG = 3000000000;\n  const H = 0.5;\n"
        "  let s: u32 = S;\n  let t: i32 = S;\n  let b: u32 = BIG;\n  let h: f32 = H * 2.0;\n  return h;\n}");
    ASSERT_TRUE(std::holds_alternative<Module>(m)) << std::get<std::string>(m);
    const Function& f = std::get<Module>(m).functions[0];
    std::vector<std::string> lets;
    // The consts are among the named expressions too, so the filter keeps single lower-case
    // letters, which are the lets. The cast to unsigned char is needed because std::islower is
    // undefined for negative values.
    for (const auto& [h, name] : f.named_expressions)
        if (name.size() == 1 && std::islower(static_cast<unsigned char>(name[0])))
            lets.push_back(name + ":" + std::get<Module>(m).types.render(f.expression_types[h]));
    EXPECT_EQ(lets, (std::vector<std::string>{"s:u32", "t:i32", "b:u32", "h:f32"}));
    const auto refused = lowered_module("fn f() {\n  const BIG = 3000000000;\n  let i: i32 = BIG;\n}");
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused).substr(0, 5), "3:3: ");
}

// Each use of a concrete function const reads its own copy of the value,
// so a `let` naming one use names that copy, not the constant: the
// declaration, the let and the other use are three expressions.
TEST(WgslLowerConstants, ConcreteFunctionConstantsAreCopiedAtEachUse) {
    const auto m = lowered_module(
        "fn f() -> i32 {\n  const I = 2i;\n  const V = vec2<u32>(3u, 4u);\n  let j = I;\n  let w = V;\n"
        "  return j + I + i32(V.y);\n}");
    ASSERT_TRUE(std::holds_alternative<Module>(m)) << std::get<std::string>(m);
    const Module& module = std::get<Module>(m);
    const Function& f = module.functions[0];
    ASSERT_EQ(f.named_expressions.size(), 4u);
    const auto [i, i_name] = f.named_expressions[0];
    const auto [v, v_name] = f.named_expressions[1];
    const auto [j, j_name] = f.named_expressions[2];
    const auto [w, w_name] = f.named_expressions[3];
    EXPECT_NE(j, i);
    EXPECT_EQ(f.expressions[j].kind, ExpressionKind::Literal);
    EXPECT_EQ(f.expressions[j].literal.bits, 2u);
    EXPECT_EQ(module.types.render(f.expression_types[j]), "i32");
    // A vector's copy is a compose of copies of its lanes.
    EXPECT_NE(w, v);
    ASSERT_EQ(f.expressions[w].kind, ExpressionKind::Compose);
    ASSERT_EQ(f.expressions[w].operands.size(), 2u);
    // The lanes are checked one by one because a new Compose could still share its operands with
    // the declaration. The values stay 3 and 4.
    for (std::size_t lane = 0; lane < 2; ++lane) {
        const ExpressionHandle copy = f.expressions[w].operands[lane];
        EXPECT_NE(copy, f.expressions[v].operands[lane]);
        EXPECT_EQ(f.expressions[copy].literal.bits, 3u + lane);
    }
    EXPECT_EQ(module.types.render(f.expression_types[w]), "vec2<u32>");
    // The return reads `j`, a new copy of I and a lane of a new copy of V.
    const Statement& ret = f.blocks[0].back();
    ASSERT_EQ(ret.kind, StatementKind::Return);
    // The value parses as (j + I) + i32(V.y), so the outer sum has another sum on its left and a
    // conversion on its right. The left sum reads the let's own handle j, since a let is evaluated
    // once, but a new literal for I.
    const Expression& sum = f.expressions[ret.value];
    ASSERT_EQ(sum.kind, ExpressionKind::Binary);
    const Expression& left = f.expressions[sum.operands[0]];
    ASSERT_EQ(left.kind, ExpressionKind::Binary);
    EXPECT_EQ(left.operands[0], j);
    EXPECT_NE(left.operands[1], i);
    EXPECT_EQ(f.expressions[left.operands[1]].kind, ExpressionKind::Literal);
    // Steps through the conversion to what it converts. Within a function V.y stays an AccessIndex
    // on a copied vector, whose base differs from both the declaration and the copy that w names.
    const Expression& lane = f.expressions[f.expressions[sum.operands[1]].operand];
    ASSERT_EQ(lane.kind, ExpressionKind::AccessIndex);
    EXPECT_NE(lane.base, v);
    EXPECT_NE(lane.base, w);
    EXPECT_EQ(f.expressions[lane.base].kind, ExpressionKind::Compose);
}

TEST(WgslLowerConstants, ConcreteIntegerConstantsWrapAround) {
    // Results are taken modulo 2^32. 1u - 2u gives 4294967295; 65536u * 65536u is exactly 2^32 and
    // gives 0; -2147483647 * 2 is -4294967294, and adding 2^32 leaves 2.
    const auto m = lowered_module("const UP = 2147483647i + 1i;\nconst DOWN = 1u - 2u;\nconst TIMES = 65536u * 65536u;\n"
                                  "const NEG = -2147483647i * 2i;\nfn f() {}");
    ASSERT_TRUE(std::holds_alternative<Module>(m)) << std::get<std::string>(m);
    const Module& module = std::get<Module>(m);
    EXPECT_EQ(init_text(module, constant_named(module, "UP").init), "Literal:i32=-2147483648");
    EXPECT_EQ(init_text(module, constant_named(module, "DOWN").init), "Literal:u32=4294967295");
    EXPECT_EQ(init_text(module, constant_named(module, "TIMES").init), "Literal:u32=0");
    EXPECT_EQ(init_text(module, constant_named(module, "NEG").init), "Literal:i32=2");
    // Wrapping does not extend to a zero divisor. A let keeps its arithmetic unfolded, but
    // operands that are both constant are still checked, and the position is that of the left
    // operand.
    const auto refused = lowered_module("fn f() {\n  let x = 1 / 0;\n}");
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), "2:11: division by zero in a constant expression");
}

// What makes a constant expression invalid is refused where it is written:
// division by zero, a result out of its type's range, a shift past the
// width, a math argument outside its function's domain. A `let`'s value is
// not constant, so the same operation on it is left to run.
struct ConstantRefusal {
    const char* source;
    const char* message;  // "" when the text lowers
};

// Has no state of its own; the parameter gives each row its own test, so one failing row neither
// stops nor hides the others.
class WgslConstantRefusals : public ::testing::TestWithParam<ConstantRefusal> {};

TEST_P(WgslConstantRefusals, AreRefusedWhereWritten) {
    const auto m = lowered_module(GetParam().source);
    if (*GetParam().message == '\0') {
        EXPECT_TRUE(std::holds_alternative<Module>(m)) << std::get<std::string>(m);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(m)) << GetParam().source;
        EXPECT_EQ(std::get<std::string>(m), GetParam().message);
    }
}

// The rows sit at or past a limit: 1u << 32u is the first shift amount that u32 refuses, and 1e38
// * 10 exceeds the f32 maximum of about 3.4e38. In the vector sum only the first lane overflows,
// 3e38 + 3e38, and that refuses the whole expression. "const X = " takes 10 characters, hence
// column 11. The last rows have an operand without a constant value, so the same operations lower.
INSTANTIATE_TEST_SUITE_P(
    Rows, WgslConstantRefusals,
    ::testing::Values(
        ConstantRefusal{"const X = 1 / 0;", "1:11: division by zero in a constant expression"},
        ConstantRefusal{"const X = 7u % 0u;", "1:11: division by zero in a constant expression"},
        ConstantRefusal{"const X = 1.0 / 0.0;", "1:11: division by zero in a constant expression"},
        ConstantRefusal{"const X = 1e38f * 10.0f;", "1:11: the constant expression overflows f32"},
        ConstantRefusal{"const X = 9223372036854775807 * 2;",
                        "1:11: the constant expression overflows AbstractInt"},
        ConstantRefusal{"const X = 1u << 32u;", "1:11: shift by 32 is not below the bit width of u32"},
        ConstantRefusal{"const X = vec2<f32>(3e38f, 0.0f) + vec2<f32>(3e38f, 1.0f);",
                        "1:11: the constant expression overflows f32"},
        ConstantRefusal{"fn f() -> i32 {\n  const K = 4;\n  return K / 0;\n}",
                        "3:10: division by zero in a constant expression"},
        ConstantRefusal{"fn f() -> f32 { return 1.0 / 0.0; }", "1:24: division by zero in a constant expression"},
        ConstantRefusal{"const X = sqrt(-1.0);",
                        "1:11: the argument of sqrt is outside its domain in a constant expression"},
        ConstantRefusal{"const X = log(0.0);",
                        "1:11: the argument of log is outside its domain in a constant expression"},
        ConstantRefusal{"const X = clamp(1, 5, 2);",
                        "1:11: clamp's low bound is above its high bound in a constant expression"},
        ConstantRefusal{"const X = exp(1000.0f);", "1:11: exp overflows f32 in a constant expression"},
        // Left to run: a let's value, a variable's, an override's.
        ConstantRefusal{"fn f() -> i32 { let a = 4; return a / 0; }", ""},
        ConstantRefusal{"fn f() -> f32 { let a = -1.0; return sqrt(a); }", ""},
        ConstantRefusal{"fn f() -> u32 { var a = 1u; return a - 2u; }", ""},
        ConstantRefusal{"override O: i32 = 0;\nfn f() -> i32 { return 4 / O; }", ""}));

// A function's `const` is a constant expression: it sizes an array like a
// module constant; a `let` of the same value does not.
TEST(WgslLowerConstants, FunctionConstantsSizeArrays) {
    // K is 2 * 2u, where the untyped 2 becomes u32, so the count is 4. The var goes to the
    // function's locals and has no named expression, which puts K at entry 0 and b at entry 1.
    auto l = lower_fn("fn f() { const K = 2 * 2u; var a: array<f32, K>; let b = array<i32, K>(); }");
    ASSERT_TRUE(l.f);
    ASSERT_EQ(l.f->locals.size(), 1u);
    EXPECT_EQ(l.module.types.render(l.f->locals[0].type), "array<f32, 4>");
    EXPECT_EQ(l.module.types.render(l.f->expression_types[l.f->named_expressions[1].first]), "array<i32, 4>");
    struct Row {
        const char* source;
        const char* error;
    };
    // The position is that of the count inside the array type: 38 characters precede K in the
    // first row, hence 1:39. A const can fail too, when its value is not an integer or is not
    // above 0.
    const Row rows[] = {
        {"fn f() { let K = 4; var a: array<f32, K>; }", "1:39: array count must be a constant integer"},
        {"fn f() { const K = 1.5; var a: array<f32, K>; }", "1:43: array count must be a constant integer"},
        {"fn f() { const K = -2; var a: array<f32, K>; }", "1:42: array count must be greater than 0"},
    };
    for (const Row& row : rows) {
        const auto m = lowered_module(row.source);
        ASSERT_TRUE(std::holds_alternative<std::string>(m)) << row.source;
        EXPECT_EQ(std::get<std::string>(m), row.error) << row.source;
    }
}

// Literals keep their written type; an abstract one concretises at its use
// with a range check.
TEST(WgslLowerConstants, ConstantsConcretiseWithARangeCheck) {
    // 4294967295u is the largest u32 and does not fit i32, so it shows that the suffix decides the
    // type at once. The next value, 4294967296, is a valid abstract integer and fails only when
    // the declared u32 takes it.
    const auto kept = lowered_module("const n = 4294967295u; fn f() {}");
    ASSERT_TRUE(std::holds_alternative<Module>(kept)) << std::get<std::string>(kept);
    EXPECT_EQ(init_text(std::get<Module>(kept), constant_named(std::get<Module>(kept), "n").init), "Literal:u32=4294967295");
    const auto refused = lowered_module("fn f() {}\nconst m: u32 = 4294967296;");
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), "2:1: the value does not fit u32");
}

TEST(WgslLowerConstants, OverridesAreNamedConstantsWithIdAndDefault) {
    auto l = lower_fn(R"(
        @id(3) override SHADOWS: bool = true;
        override SCALE: f32;
        override STEPS = 4;
        fn f() -> f32 { if SHADOWS { return SCALE; } return f32(STEPS); })");
    ASSERT_TRUE(l.f);
    const Module& m = l.module;
    const NamedConstant& shadows = constant_named(m, "SHADOWS");
    EXPECT_TRUE(shadows.is_override);
    EXPECT_EQ(shadows.override_id, std::optional<std::uint32_t>(3));
    EXPECT_EQ(init_text(m, shadows.init), "Literal:bool=1");
    const NamedConstant& scale = constant_named(m, "SCALE");
    EXPECT_TRUE(scale.is_override);
    EXPECT_FALSE(scale.override_id);
    // Neither an id nor a default is required when the type is given: both stay empty, and the
    // value has to come from outside the module.
    EXPECT_EQ(scale.init, kNoExpression);
    EXPECT_EQ(m.types.render(scale.type), "f32");
    // An override's abstract default takes the concrete type.
    EXPECT_EQ(m.types.render(constant_named(m, "STEPS").type), "i32");
    // The if is the first statement of the block because its condition, a named constant, needs no
    // Emit before it.
    EXPECT_EQ(m.types.render(l.f->expression_types[l.f->blocks[0][0].condition]), "bool");
    EXPECT_EQ(l.f->expressions[l.f->blocks[0][0].condition].kind, ExpressionKind::NamedConstant);
}

TEST(WgslLowerConstants, GlobalBindingsAndInitialisers) {
    // START is a constant and not a variable, so five globals remain, in source order. level has
    // no declared type and an untyped initialiser, START * 2.0 = 1.0, so it needs the default f32.
    const auto m = lowered_module(R"(
        const START = 0.5;
        @group(1) @binding(3) var<uniform> u: vec4<f32>;
        @group(0) @binding(0) var t: texture_2d<f32>;
        var<private> seed: u32 = 7u;
        var<private> level = START * 2.0;
        var<workgroup> shared_sum: f32;
        fn f() -> f32 { return level + u.x; })");
    ASSERT_TRUE(std::holds_alternative<Module>(m)) << std::get<std::string>(m);
    const Module& module = std::get<Module>(m);
    ASSERT_EQ(module.globals.size(), 5u);
    const auto binding = [](const GlobalVariable& g) {
        return g.binding ? std::to_string(g.binding->group) + "," + std::to_string(g.binding->binding) : "none";
    };
    EXPECT_EQ(binding(module.globals[0]), "1,3");
    EXPECT_EQ(module.globals[0].space, AddressSpace::Uniform);
    // The texture is declared without an address space and is placed in Handle.
    EXPECT_EQ(binding(module.globals[1]), "0,0");
    EXPECT_EQ(module.globals[1].space, AddressSpace::Handle);
    EXPECT_EQ(binding(module.globals[2]), "none");
    EXPECT_EQ(init_text(module, module.globals[2].init), "Literal:u32=7");
    // The initialiser folds, and gives the variable its type.
    EXPECT_EQ(module.types.render(module.globals[3].type), "f32");
    EXPECT_EQ(init_text(module, module.globals[3].init), "Literal:f32=1.000000");
    EXPECT_EQ(module.globals[4].init, kNoExpression);
}

// The uniform address space's stricter layout: what a device refuses is
// refused at the variable, what it takes lowers.
TEST(WgslLowerConstants, UniformBuffersFollowTheStricterLayout) {
    struct Row {
        const char* declarations;
        const char* error;  // "" when the buffer lowers
    };
    // Uniform buffers round array strides and structure members to 16 bytes. array<f32, 4> has a
    // stride of 4 and fails; vec3<f32> already strides 16. A structure member also reserves whole
    // units: b at offset 16 with size 4 would let c start at 20, but c must wait for 16 + 16 = 32.
    // With @align(16) on both, b is at 0 and c at 16, which is enough.
    const Row rows[] = {
        {"@group(0) @binding(0) var<uniform> u: array<vec4<f32>, 4>;", ""},
        {"@group(0) @binding(0) var<uniform> u: array<vec3<f32>, 4>;", ""},
        {"@group(0) @binding(0) var<uniform> u: array<f32, 4>;",
         "1:1: in a uniform buffer, array<f32, 4> needs a stride that is a multiple of 16, not 4"},
        {"struct S { a: f32, b: array<vec4<f32>, 2> } @group(0) @binding(0) var<uniform> u: S;", ""},
        {"struct I { x: f32 } struct S { a: f32, b: I } @group(0) @binding(0) var<uniform> u: S;",
         "1:47: in a uniform buffer, member b of S needs an offset that is a multiple of 16, not 4"},
        {"struct I { x: f32 } struct S { a: f32, @align(16) b: I, c: f32 } @group(0) @binding(0) var<uniform> u: S;",
         "1:66: in a uniform buffer, member c of S must start at least at offset 32, after the structure b"},
        {"struct I { x: f32 } struct S { @align(16) b: I, @align(16) c: f32 } @group(0) @binding(0) var<uniform> u: S;",
         ""},
        // Storage buffers keep the general layout.
        {"@group(0) @binding(0) var<storage> s: array<f32, 4>;", ""},
    };
    for (const Row& row : rows) {
        // The function is appended after the declarations, so it does not shift the positions that
        // the table expects.
        const auto m = lowered_module(std::string(row.declarations) + " fn f() {}");
        if (*row.error == 0) {
            EXPECT_TRUE(std::holds_alternative<Module>(m)) << row.declarations << ": " << std::get<std::string>(m);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(m)) << row.declarations;
            EXPECT_EQ(std::get<std::string>(m), row.error) << row.declarations;
        }
    }
}

TEST(WgslLowerConstants, CaseValuesAreConstantExpressions) {
    auto l = lower_fn(R"(
        const MODE_B = 2;
        fn f(k: i32) -> i32 {
            switch k { case MODE_B, MODE_B * 2 + 1: { return 1; } case -3: { return 2; } default: { return 0; } }
        })");
    ASSERT_TRUE(l.f);
    const Statement& sw = l.f->blocks[0].back();
    ASSERT_EQ(sw.kind, StatementKind::Switch);
    // Three clauses give four cases, as each selector gets its own. The first, value 2, falls
    // through to the second, MODE_B * 2 + 1 = 5, which shares its clause.
    ASSERT_EQ(sw.cases.size(), 4u);
    EXPECT_EQ(sw.cases[0].value, 2u);
    EXPECT_TRUE(sw.cases[0].fall_through);
    EXPECT_EQ(sw.cases[1].value, 5u);
    // The value is stored as unsigned bits, so a negative selector has to be read back as signed;
    // value_kind tells which reading applies.
    EXPECT_EQ(static_cast<std::int32_t>(sw.cases[2].value), -3);
    EXPECT_EQ(sw.cases[2].value_kind, SwitchCase::Value::I32);
    EXPECT_EQ(sw.cases[3].value_kind, SwitchCase::Value::Default);
}

TEST(WgslLowerConstants, LoopBodyNamesReachTheContinuingBlock) {
    auto l = lower_fn(R"(
        fn f() {
            var i = 0u;
            loop {
                let next = i + 1u;
                var step = 2u;
                continuing {
                    i = next * step;
                    break if next > 8u;
                }
            }
        })");
    ASSERT_TRUE(l.f);
    const Statement& loop = l.f->blocks[0].back();
    ASSERT_EQ(loop.kind, StatementKind::Loop);
    // The first Emit evaluates what the store writes, and the second evaluates next > 8u. The
    // condition is no statement of this block: the loop statement holds its handle in break_if.
    EXPECT_EQ(block_text(*l.f, loop.continuing), "Emit Store Emit");
    const Expression& cond = l.f->expressions[loop.break_if];
    // The comparison reads the very expression that the let in the body named, so the continuing
    // block does not compute i + 1u again, which matters because i has been overwritten by then.
    EXPECT_EQ(cond.operands[0], l.f->named_expressions[0].first);
}

TEST(WgslLowerConstants, RefusalsArePlaced) {
    struct Row {
        const char* source;
        const char* error;
    };
    // A mismatch in a declaration is placed at the declaration, one in a condition at the
    // condition. Only concrete types clash: 1u cannot initialise an f32, although an untyped 1
    // could. Case values are compared after folding, so -2 + 4 repeats the 2 before it. Arguments
    // are counted from 1. Functions, types, constants and variables share one module scope, so PI
    // and S cannot be declared twice even as different things.
    const Row rows[] = {
        {"const A = B; const B = A; fn f() {}", "1:1: constant A refers to itself"},
        {"const A = 1; const A = 2; fn f() {}", "1:14: redeclaration of A"},
        {"var<private> g: f32; const C = g; fn f() {}", "1:32: a constant expression cannot read g"},
        {"@group(0) var<uniform> u: f32; fn f() {}", "1:1: a resource needs both @group and @binding"},
        {"override X; fn f() {}", "1:1: an override needs a type or a default"},
        {"var<private> v; fn f() {}", "1:1: a var needs a type or an initialiser"},
        {"const A: f32 = 1u; fn f() {}", "1:1: constant A is f32, not u32"},
        {"var<private> g: vec2<f32> = vec3(1.0); fn f() {}", "1:1: variable g is vec2<f32>, not vec3<f32>"},
        {"fn f(u: u32) { let a: i32 = u; }", "1:16: a is i32, not u32"},
        {"fn f(u: u32) { var a: f32 = u; }", "1:16: a is f32, not u32"},
        {"fn f(u: u32) -> f32 { return u; }", "1:23: the returned value is f32, not u32"},
        {"fn f(u: u32) { return u; }", "1:16: f returns no value"},
        {"fn f(u: u32) { var a = 1.0; a = u; }", "1:29: the stored value is f32, not u32"},
        {"fn g(x: f32) {} fn f(u: u32) { g(u); }", "1:32: argument 1 of g is f32, not u32"},
        {"fn g(p: ptr<function, f32>) {} fn f() { var a = 1u; g(&a); }",
         "1:53: argument 1 of g is ptr<function, f32>, not ptr<function, u32>"},
        {"fn f(x: f32) { if x { } }", "1:16: the condition is bool, not f32"},
        {"fn f(x: f32) { while x { } }", "1:22: the loop condition is bool, not f32"},
        {"fn f(x: f32) { loop { continuing { break if x; } } }", "1:23: the break-if condition is bool, not f32"},
        {"fn f(x: f32) { switch x { default: {} } }", "1:16: a switch selector is i32 or u32, not f32"},
        {"fn f(k: i32) { switch k { case 1u: {} default: {} } }", "1:32: a case value is i32, not u32"},
        {"fn f(k: u32) { switch k { case -1: {} default: {} } }", "1:32: the value does not fit u32"},
        {"fn f(k: u32, j: u32) { switch k { case j: {} default: {} } }", "1:40: a case value must be a constant integer"},
        {"fn f(k: i32) { switch k { case 1, 2: {} case -2 + 4: {} default: {} } }", "1:46: case value 2 appears twice"},
        {"fn f(k: i32) { switch k { default: {} case 1, default: {} } }", "1:47: a switch has one default"},
        {"const PI = 3.14; fn PI() {}", "1:18: redeclaration of PI"},
        {"struct S { x: f32 } var<private> S: f32; fn f() {}", "1:21: redeclaration of S"},
        {"fn f() { loop { continuing { let x = y; } } let y = 1; }", "1:38: unknown name y"},
        // Names of a continuing block do not leak out of the loop.
        {"fn f() { loop { continuing { let z = 1; break if true; } } let w = z; }", "1:68: unknown name z"},
    };
    for (const Row& row : rows) {
        const auto m = lowered_module(row.source);
        ASSERT_TRUE(std::holds_alternative<std::string>(m)) << row.source;
        EXPECT_EQ(std::get<std::string>(m), row.error) << row.source;
    }
}

// What WGSL refuses in a constant expression stays unfolded; concrete
// integers wrap around in arithmetic, but a left shift loses no bit.
TEST(WgslConstFold, FoldsOnlyWhatIsDefined) {
    // The value goes through 32 unsigned bits first, so the upper half of bits stays zero.
    // Widening a negative number directly would fill it with ones, and the comparison of bits
    // below would fail.
    const auto i32v = [](std::int32_t v) { return Literal{kI32, std::uint32_t(v)}; };
    const auto u32v = [](std::uint32_t v) { return Literal{kU32, v}; };
    const auto f32v = [](float v) { return Literal{kF32, std::bit_cast<std::uint32_t>(v)}; };
    struct Row {
        BinaryOperator op;
        Literal left, right;
        std::optional<Literal> expected;
    };
    // The remainder takes the sign of the left operand, -7 % 2 = -1, and a right shift of a
    // negative i32 keeps the sign, -8 >> 1 = -4. A left shift folds only if no set bit is lost:
    // 0x0F000000 << 4 fits, 0xF0000000 << 4 does not. For i32, 1 << 31 would reach the sign bit.
    // Operands of different types, i32 and u32, give no result.
    const Row rows[] = {
        {BinaryOperator::Add, i32v(2), i32v(3), i32v(5)},
        {BinaryOperator::Add, i32v(0x7FFFFFFF), i32v(1), i32v(std::numeric_limits<std::int32_t>::min())},
        {BinaryOperator::Divide, i32v(7), i32v(0), std::nullopt},
        {BinaryOperator::Modulo, i32v(-7), i32v(2), i32v(-1)},
        {BinaryOperator::Subtract, u32v(0), u32v(1), u32v(0xFFFFFFFFu)},
        {BinaryOperator::ShiftLeft, u32v(0xF0000000u), u32v(4), std::nullopt},
        {BinaryOperator::ShiftLeft, u32v(0x0F000000u), u32v(4), u32v(0xF0000000u)},
        {BinaryOperator::ShiftLeft, u32v(0xFFFFFFFFu), u32v(1), std::nullopt},
        {BinaryOperator::ShiftLeft, i32v(1), u32v(31), std::nullopt},
        {BinaryOperator::ShiftLeft, u32v(1), u32v(32), std::nullopt},
        {BinaryOperator::ShiftRight, i32v(-8), u32v(1), i32v(-4)},
        {BinaryOperator::Divide, f32v(1.0f), f32v(0.0f), std::nullopt},
        {BinaryOperator::Multiply, f32v(3e38f), f32v(10.0f), std::nullopt},
        {BinaryOperator::Less, f32v(1.0f), f32v(2.0f), Literal{kBool, 1}},
        {BinaryOperator::Add, i32v(1), u32v(1), std::nullopt},
    };
    for (const Row& row : rows) {
        const auto folded = fold_binary(row.op, row.left, row.right);
        // Presence is asserted first, since the values are read below only when both sides have
        // one.
        ASSERT_EQ(folded.has_value(), row.expected.has_value()) << binary_operator_name(row.op);
        if (folded) {
            // The type is compared as well as the bits, because an operator may change it: Less on
            // two f32 gives a bool.
            EXPECT_EQ(folded->scalar, row.expected->scalar);
            EXPECT_EQ(folded->bits, row.expected->bits) << binary_operator_name(row.op);
        }
    }
    // The least i32 has no positive counterpart, so negating it wraps to itself, 0x80000000; the
    // division by -1 below behaves the same way.
    EXPECT_EQ(fold_unary(UnaryOperator::Negate, i32v(std::numeric_limits<std::int32_t>::min()))->bits, 0x80000000u);
    // The same step on the least abstract integer gives no result: 2^63 does not fit in 64 signed
    // bits, and abstract values do not wrap.
    EXPECT_FALSE(fold_unary(UnaryOperator::Negate, Literal{kAbstractInt, 0x8000000000000000ull}));
    EXPECT_EQ(fold_binary(BinaryOperator::Divide, i32v(std::numeric_limits<std::int32_t>::min()), i32v(-1))->bits,
              0x80000000u);
    EXPECT_EQ(fold_binary(BinaryOperator::Modulo, i32v(std::numeric_limits<std::int32_t>::min()), i32v(-1))->bits, 0u);
    // The abstract least by -1 leaves 64 bits as a quotient, and so has no
    // remainder either.
    const Literal least{kAbstractInt, 0x8000000000000000ull}, minus_one{kAbstractInt, std::uint64_t(-1)};
    EXPECT_FALSE(fold_binary(BinaryOperator::Divide, least, minus_one));
    EXPECT_FALSE(fold_binary(BinaryOperator::Modulo, least, minus_one));
    // binary_fold_refusal supplies the reason that the empty result of fold_binary cannot carry,
    // in the wording that the refusal tests expect.
    EXPECT_EQ(binary_fold_refusal(BinaryOperator::Modulo, least, minus_one), "the constant expression overflows AbstractInt");
    EXPECT_EQ(fold_unary(UnaryOperator::BitwiseNot, u32v(0))->bits, 0xFFFFFFFFu);
    // Conversion from an abstract integer checks the range, so -1 does not become a u32, unlike
    // u32(-1i), which starts from a concrete i32. A float target takes the value, 5 as 5.0, and
    // not the integer's bits.
    EXPECT_EQ(convert_literal(Literal{kAbstractInt, std::uint64_t(-1)}, kU32), std::nullopt);
    EXPECT_EQ(convert_literal(Literal{kAbstractInt, 5}, kF32)->bits, std::bit_cast<std::uint32_t>(5.0f));
}

}  // namespace
}  // namespace qv::shader_check::wgsl
