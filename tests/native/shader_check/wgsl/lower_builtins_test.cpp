// Lowering of WGSL's built-in functions with side effects or structured
// results, of matrix and array constructors, pointer arguments and the
// pipeline-interface bindings of arguments and results.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lowered_text.hpp"

namespace qv::shader_check::wgsl {
namespace {

using testing::block_text;
using testing::lower_fn;
using testing::lowered_module;

// named_expressions pairs an expression handle with the name its declaration gave it, and
// expression_types runs parallel to the function's expressions, so one handle indexes both. The
// position i counts named declarations, not expressions. With too few names at() throws, which
// fails the test instead of reading past the end.
std::string type_of_named(const testing::LoweredFunction& l, std::size_t i) {
    return l.module.types.render(l.f->expression_types[l.f->named_expressions.at(i).first]);
}

// Scans blocks in storage order, which need not be execution order: the bodies of nested
// statements sit in the same flat list as the outermost block. The pointer aims into f and lasts
// only as long as f does. A null result means that no block holds the kind, so callers assert on
// it before use.
const Statement* first_statement(const Function& f, StatementKind kind) {
    for (const Block& b : f.blocks)
        for (const Statement& s : b)
            if (s.kind == kind) return &s;
    return nullptr;
}

TEST(WgslLowerBuiltins, ResultTypesOfTheBuiltInTables) {
    struct Row {
        const char* expression;
        const char* kind;
        const char* type;
    };
    // Matrix types count columns first: m23 has 2 columns of 3 rows, so its transpose is mat3x2.
    // Untyped numbers take the type that their typed neighbours need, as vec2(4) becomes vec2<i32>
    // beside i2. A constructor without arguments gives one ZeroValue node, not a Compose of zeros.
    // vec3(v3.xy, 1) is complete because components are counted, 2 + 1, not arguments.
    const Row rows[] = {
        {"length(v3)", "Math", "f32"},
        {"clamp(i2, vec2<i32>(0), vec2(4))", "Math", "vec2<i32>"},
        {"transpose(m23)", "Math", "mat3x2<f32>"},
        {"determinant(mat2x2<f32>(1.0, 0.0, 0.0, 1.0))", "Math", "f32"},
        {"ldexp(1.5, 2)", "Math", "f32"},
        {"extractBits(i2, 1, 3)", "Math", "vec2<i32>"},
        {"insertBits(7u, 1u, 2, 3)", "Math", "u32"},
        {"countOneBits(i2)", "Math", "vec2<i32>"},
        {"pack4x8unorm(vec4(0.5))", "Math", "u32"},
        {"unpack2x16float(3u)", "Math", "vec2<f32>"},
        {"unpack4xI8(3u)", "Math", "vec4<i32>"},
        {"dot4I8Packed(1u, 2u)", "Math", "i32"},
        {"modf(v3)", "Math", "__modf_result_vec3_f32"},
        {"frexp(1.5)", "Math", "__frexp_result_f32"},
        {"arrayLength(&buffer.items)", "ArrayLength", "u32"},
        {"mat3x3<f32>(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0)", "Compose", "mat3x3<f32>"},
        {"mat2x3f(v3, v3)", "Compose", "mat2x3<f32>"},
        {"mat4x4<f32>()", "ZeroValue", "mat4x4<f32>"},
        {"array<f32, 3>(1, 2, 3)", "Compose", "array<f32, 3>"},
        {"array(vec2(1.0, 2.0), vec2<f32>(3.0, 4.0))", "Compose", "array<vec2<f32>, 2>"},
        {"array<u32, 4>()", "ZeroValue", "array<u32, 4>"},
        {"vec2<f32>(i2)", "Conversion", "vec2<f32>"},
        {"vec3(v3.xy, 1)", "Compose", "vec3<f32>"},
    };
    for (const Row& row : rows) {
        // The buffer serves the arrayLength row, which needs a pointer to a runtime-sized array;
        // such an array must be the last member of its structure, hence count before items. The
        // parameters give the other rows typed operands without a constant value.
        const std::string source = std::string(R"(
            struct Buffer { count: u32, items: array<f32> }
            @group(0) @binding(0) var<storage, read> buffer: Buffer;
            fn f(v3: vec3<f32>, i2: vec2<i32>, m23: mat2x3<f32>) { let r = )") + row.expression + "; }";
        auto l = lower_fn(source);
        ASSERT_TRUE(l.f) << row.expression;
        const Expression& e = l.f->expressions[l.f->named_expressions[0].first];
        EXPECT_EQ(expression_kind_name(e.kind), row.kind) << row.expression;
        EXPECT_EQ(type_of_named(l, 0), row.type) << row.expression;
    }
}

TEST(WgslLowerBuiltins, ModfAndFrexpResultStructures) {
    // modf of a vec2 yields vectors in both members, so m.whole.y names a lane. The exponent from
    // frexp is an integer and has to pass through f32() before the addition, since WGSL converts
    // between concrete types only when told to.
    auto l = lower_fn("fn f(v: vec2<f32>) -> f32 { let m = modf(v); let e = frexp(v.x); return m.whole.y + f32(e.exp); }");
    ASSERT_TRUE(l.f);
    const Type& modf = l.module.types[l.f->expression_types[l.f->named_expressions[0].first]];
    ASSERT_EQ(modf.members.size(), 2u);
    EXPECT_EQ(modf.members[0].name, "fract");
    EXPECT_EQ(modf.members[1].name, "whole");
    EXPECT_EQ(l.module.types.render(modf.members[1].type), "vec2<f32>");
    const Type& frexp = l.module.types[l.f->expression_types[l.f->named_expressions[1].first]];
    EXPECT_EQ(frexp.members[1].name, "exp");
    EXPECT_EQ(l.module.types.render(frexp.members[1].type), "i32");
}

// Four scalars become two nested Composes. They are read column by column, so (a, 0, 0, a) gives
// the columns (a, 0) and (0, a), and the outer node has 2 operands, not 4. Code that walks the
// matrix must expect columns there.
TEST(WgslLowerBuiltins, MatrixFromScalarsComposesColumns) {
    auto l = lower_fn("fn f(a: f32) -> mat2x2<f32> { return mat2x2<f32>(a, 0, 0, a); }");
    ASSERT_TRUE(l.f);
    const ExpressionHandle m = l.f->blocks[0].back().value;
    const Expression& e = l.f->expressions[m];
    ASSERT_EQ(e.operands.size(), 2u);
    for (const auto column : e.operands) {
        EXPECT_EQ(l.f->expressions[column].kind, ExpressionKind::Compose);
        EXPECT_EQ(l.module.types.render(l.f->expression_types[column]), "vec2<f32>");
    }
    // The abstract zeros became f32 components.
    EXPECT_EQ(l.f->expressions[l.f->expressions[e.operands[0]].operands[1]].literal.scalar, kF32);
}

TEST(WgslLowerBuiltins, AtomicReadModifyWriteIsAStatementWithAResult) {
    // The calls cover three shapes of use: a named result, a result the source discards, and a
    // compare-exchange whose result is a structure. In the last, before is the value compared with
    // and 7u the one to store. The untyped 1 and -3 depend on their atomics for a type.
    auto l = lower_fn(R"(
        var<workgroup> counter: atomic<u32>;
        var<workgroup> low: atomic<i32>;
        fn f() -> u32 {
            let before = atomicAdd(&counter, 1);
            atomicMin(&low, -3);
            let swapped = atomicCompareExchangeWeak(&counter, before, 7u);
            return select(0u, swapped.old_value, swapped.exchanged);
        })");
    ASSERT_TRUE(l.f);
    std::vector<const Statement*> atomics;
    for (const Statement& s : l.f->blocks[0])
        if (s.kind == StatementKind::Atomic) atomics.push_back(&s);
    // The loop below indexes the table by a statement's position in the block, so a differing
    // count has to stop the test here.
    ASSERT_EQ(atomics.size(), 3u);
    const struct {
        AtomicFunction function;
        const char* result;
        bool compare;
    } rows[] = {{AtomicFunction::Add, "u32", false},
                {AtomicFunction::Min, "i32", false},
                {AtomicFunction::Exchange, "__atomic_compare_exchange_result_u32", true}};
    for (std::size_t i = 0; i < atomics.size(); ++i) {
        const Statement& s = *atomics[i];
        EXPECT_EQ(s.atomic, rows[i].function) << i;
        // This holds for atomicMin too: its value is unused in the source, yet the statement still
        // defines a result expression of type i32.
        EXPECT_EQ(l.f->expressions[s.result].kind, ExpressionKind::AtomicResult) << i;
        EXPECT_EQ(l.module.types.render(l.f->expression_types[s.result]), rows[i].result) << i;
        EXPECT_EQ(s.compare != kNoExpression, rows[i].compare) << i;
        // Taking an address adds no node of its own: &counter lowers to the expression of the
        // variable itself, which already stands for a pointer.
        EXPECT_EQ(l.f->expressions[s.pointer].kind, ExpressionKind::GlobalVariable) << i;
    }
    // The abstract operands take the atomic's type.
    EXPECT_EQ(l.module.types.render(l.f->expression_types[atomics[0]->value]), "u32");
    EXPECT_EQ(l.module.types.render(l.f->expression_types[atomics[1]->value]), "i32");
    // The let names the statement's result.
    EXPECT_EQ(l.f->named_expressions[0].first, atomics[0]->result);
}

TEST(WgslLowerBuiltins, WorkgroupUniformLoadIsAStatementWithAResult) {
    auto l = lower_fn("var<workgroup> flag: u32; fn f() -> u32 { return workgroupUniformLoad(&flag) + 1u; }");
    ASSERT_TRUE(l.f);
    const Statement* s = first_statement(*l.f, StatementKind::WorkgroupUniformLoad);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(l.f->expressions[s->result].kind, ExpressionKind::WorkgroupUniformLoadResult);
    EXPECT_EQ(l.module.types.render(l.f->expression_types[s->result]), "u32");
    // The pointer operand is typed with both its address space and its pointee, while the result
    // above has the pointee's type alone.
    EXPECT_EQ(l.module.types.render(l.f->expression_types[s->pointer]), "ptr<workgroup, u32>");
}

TEST(WgslLowerBuiltins, PointerArgumentsReadThroughTheirPointee) {
    // f writes through p in both spellings, the explicit (*p).x and the shorthand p.y, which must
    // lower alike, and reads through pointers into two address spaces. g calls f with &v and &a,
    // whose spaces and pointee types match the parameters.
    auto l = lower_fn(R"(
        fn f(p: ptr<function, vec3<f32>>, q: ptr<private, array<f32, 4>>) -> f32 {
            (*p).x = 1.0;
            p.y = 2.0;
            return (*p).z + q[1];
        }
        var<private> a: array<f32, 4>;
        fn g() -> f32 { var v: vec3<f32>; return f(&v, &a); })");
    ASSERT_TRUE(l.f);
    // Each store follows an Emit for the component pointer it writes to, and the last Emit covers
    // the loads and the sum before the return. The stored 1.0 and 2.0 are literals and need no
    // Emit. Two equal Emit Store pairs show that both spellings lower the same way.
    EXPECT_EQ(block_text(*l.f, 0), "Emit Store Emit Store Emit Return");
    const Expression& ret = l.f->expressions[l.f->blocks[0].back().value];
    // The operands of the sum are loads, and a load's base is the pointer it reads. Access narrows
    // the pointee but keeps the space: p goes from ptr<function, vec3<f32>> to ptr<function, f32>,
    // and q stays in private.
    const Expression& z = l.f->expressions[ret.operands[0]];
    EXPECT_EQ(z.kind, ExpressionKind::Load);
    EXPECT_EQ(l.module.types.render(l.f->expression_types[z.base]), "ptr<function, f32>");
    EXPECT_EQ(l.module.types.render(l.f->expression_types[l.f->expressions[ret.operands[1]].base]),
              "ptr<private, f32>");
}

TEST(WgslLowerBuiltins, InterfaceBindingsOfArgumentsAndResults) {
    const auto m = lowered_module(R"(
        struct Out { @builtin(position) clip: vec4<f32>, @location(1) @interpolate(flat) id: u32 }
        @vertex fn vs(@builtin(vertex_index) index: u32, @location(0) uv: vec2<f32>) -> Out {
            return Out(vec4<f32>(uv, 0.0, 1.0), index);
        }
        @fragment fn fs(@location(1) @interpolate(flat) id: u32) -> @location(0) vec4<f32> {
            return vec4<f32>(f32(id));
        }
        @fragment fn depth() -> @builtin(frag_depth) f32 { return 0.5; })");
    // The streamed std::get is evaluated only when the assertion fails, which is when the variant
    // holds the error text; run on a Module it would throw.
    ASSERT_TRUE(std::holds_alternative<Module>(m)) << std::get<std::string>(m);
    const Module& module = std::get<Module>(m);
    // Flattens a binding to one comparable string: "none", "builtin:Position" or "location:1
    // flat". The interpolation is appended only when there is one, so uv gives "location:0"
    // without a trailing space.
    const auto text = [](const std::optional<Binding>& b) -> std::string {
        if (!b) return "none";
        if (b->kind == Binding::Kind::BuiltIn) return "builtin:" + b->builtin;
        return "location:" + std::to_string(b->location) + (b->interpolation.empty() ? "" : " " + b->interpolation);
    };
    const Function& vs = testing::function_named(module, "vs");
    EXPECT_EQ(text(vs.arguments[0].binding), "builtin:VertexIndex");
    EXPECT_EQ(text(vs.arguments[1].binding), "location:0");
    // A structure result has no binding of its own because its members carry them, so a reader
    // that finds none here must look into the type.
    EXPECT_EQ(text(vs.result->binding), "none");
    const Type& out = module.types[vs.result->type];
    EXPECT_EQ(text(out.members[0].binding), "builtin:Position");
    EXPECT_EQ(text(out.members[1].binding), "location:1 flat");
    const Function& fs = testing::function_named(module, "fs");
    EXPECT_EQ(text(fs.arguments[0].binding), "location:1 flat");
    EXPECT_EQ(text(fs.result->binding), "location:0");
    EXPECT_EQ(text(testing::function_named(module, "depth").result->binding), "builtin:FragDepth");
}

// Arguments outside a built-in's overloads are refused, naming the type.
TEST(WgslLowerBuiltins, MathOverloads) {
    struct Row {
        const char* expression;
        const char* error;  // "" when the call lowers
    };
    // In max(1.0, v3) the untyped 1.0 is reported as f32 and is not spread into a vector, whereas
    // mix does accept a scalar third argument beside vectors. The exponent of ldexp must be an
    // integer, so vec3<i32>(1) passes and v3 does not.
    const Row rows[] = {
        {"sqrt(u)", "sqrt takes float scalars or vectors, not u32"},
        {"sqrt(v3)", ""},
        {"abs(u)", ""},
        {"abs(b)", "abs takes numbers, not bool"},
        {"sign(u)", "sign takes floats or signed integers, not u32"},
        {"max(1.0, v3)", "max takes arguments of one type, not f32 and vec3<f32>"},
        {"mix(v3, v3, 0.5)", ""},
        {"mix(v3, v3, v3)", ""},
        {"cross(v2, v2)", "cross takes vec3 of floats, not vec2<f32>"},
        {"dot(1.0, 2.0)", "dot takes numeric vectors, not f32"},
        {"normalize(v3)", ""},
        {"countOneBits(v3)", "countOneBits takes integers, not vec3<f32>"},
        {"extractBits(u, 1u, 2u)", ""},
        {"ldexp(v3, vec3<i32>(1))", ""},
        {"ldexp(v3, v3)", "ldexp takes an integer, not vec3<f32>"},
        {"determinant(mat2x3<f32>())", "determinant takes a square matrix, not mat2x3<f32>"},
        {"pack2x16float(v3)", "pack2x16float takes vec2<f32>, not vec3<f32>"},
        {"unpack4x8unorm(1.0)", "unpack4x8unorm takes u32, not f32"},
    };
    for (const Row& row : rows) {
        const std::string source =
            std::string("fn f(u: u32, b: bool, v2: vec2<f32>, v3: vec3<f32>) { let r = ") + row.expression + "; }";
        const auto m = lowered_module(source);
        if (*row.error == 0) {
            EXPECT_TRUE(std::holds_alternative<Module>(m)) << row.expression << ": " << std::get<std::string>(m);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(m)) << row.expression;
        const std::string& error = std::get<std::string>(m);
        // A message begins with its position, such as "1:70:", which holds no space, so cutting
        // after the first space leaves the text alone. Without any space, find returns npos, npos
        // + 1 wraps to 0 and the whole message is compared.
        EXPECT_EQ(error.substr(error.find(' ') + 1), row.error) << row.expression;
    }
}

// Operands outside an operator's types are refused; the forms WGSL allows
// (a scalar with a vector, the matrix products, shifts by u32) lower.
TEST(WgslLowerBuiltins, OperatorOperandTypes) {
    struct Row {
        const char* expression;
        const char* error;  // "" when it lowers
    };
    // m has 3 columns of 2 rows. m * v3 needs one component per column and gives a vec2; v2 * m
    // needs one per row and gives a vec3; swapping the vectors breaks both. m * m would need the
    // left column count, 3, to equal the right row count, 2. In select a vector condition must
    // match the width of its values, so vec2(b, b) cannot choose between two vec3.
    const Row rows[] = {
        {"x + u", "cannot apply + to f32 and u32"},
        {"v3 + v2", "cannot apply + to vec3<f32> and vec2<f32>"},
        {"v3 * x", ""},
        {"x - v3", ""},
        {"m * v3", ""},
        {"m * v2", "cannot apply * to mat3x2<f32> and vec2<f32>"},
        {"v2 * m", ""},
        {"v3 * m", "cannot apply * to vec3<f32> and mat3x2<f32>"},
        {"m * m", "cannot apply * to mat3x2<f32> and mat3x2<f32>"},
        {"m / x", "cannot apply / to mat3x2<f32> and f32"},
        {"b && b", ""},
        {"b && x", "cannot apply && to bool and f32"},
        {"b < b", "cannot apply < to bool and bool"},
        {"b == b", ""},
        {"u << 2", ""},
        {"x << 2u", "cannot apply << to f32 and u32"},
        {"u & 1", ""},
        {"x & x", "cannot apply & to f32 and f32"},
        {"select(1, x, b)", ""},
        {"select(x, v3, b)", "select takes two values of one type and a bool condition, not f32, vec3<f32> and bool"},
        {"select(v3, v3, vec2(b, b))", "select takes two values of one type and a bool condition, not vec3<f32>, vec3<f32> and vec2<bool>"},
        {"any(v3)", "any takes one bool scalar or vector"},
        {"P(u, x)", "member a of P is f32, not u32"},
    };
    for (const Row& row : rows) {
        // P serves the last row: a structure constructor compares each argument with the member at
        // its position, so u is refused against a although x would fit b.
        const std::string source = std::string("struct P { a: f32, b: f32 } fn f(x: f32, u: u32, b: bool, v2: vec2<f32>, "
                                               "v3: vec3<f32>, m: mat3x2<f32>) { let r = ") + row.expression + "; }";
        const auto m = lowered_module(source);
        if (*row.error == 0) {
            EXPECT_TRUE(std::holds_alternative<Module>(m)) << row.expression << ": " << std::get<std::string>(m);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(m)) << row.expression;
        const std::string& error = std::get<std::string>(m);
        EXPECT_EQ(error.substr(error.find(' ') + 1), row.error) << row.expression;
    }
}

// Texture built-ins check each argument by its role; abstract numbers take
// the role's type (a sampled texture's level is f32, a depth texture's an
// integer mip level).
TEST(WgslLowerBuiltins, TextureArgumentsByRole) {
    struct Row {
        const char* statement;
        const char* error;  // "" when it lowers
    };
    // Rows are whole statements because textureStore returns nothing and cannot initialise a let.
    // One argument can fail in two ways: for a depth texture's level, 0.5 is untyped and cannot
    // turn into an integer, while uv.x already is an f32 and is refused by its type.
    const Row rows[] = {
        {"let r = textureSampleLevel(color, s, uv, 0);", ""},
        {"let r = textureSampleLevel(depth, s, uv, 0);", ""},
        {"let r = textureSampleLevel(depth, s, uv, uv.x);", "textureSampleLevel's level must be i32 or u32, not f32"},
        {"let r = textureSampleLevel(depth, s, uv, 0.5);", "a float literal cannot become an integer"},
        {"let r = textureSample(color, s, 1.0);", "textureSample's coordinate must be vec2<f32>, not f32"},
        {"let r = textureSample(color, s, p);", "textureSample's coordinate must be vec2<f32>, not vec2<i32>"},
        {"let r = textureSample(color, cmp, uv);", "textureSample needs a sampler, not sampler_comparison"},
        {"let r = textureSampleCompare(color, cmp, uv, 0.5);", "textureSampleCompare needs a depth texture"},
        {"let r = textureSample(color, s, uv, vec2(1, 0));", ""},
        {"let r = textureSample(color, s, uv, uv);", "textureSample's offset must be vec2<i32> or vec2<u32>, not vec2<f32>"},
        {"let r = textureLoad(color, uv, 0);", "textureLoad's coordinate must be vec2<i32> or vec2<u32>, not vec2<f32>"},
        {"let r = textureLoad(color, vec2(1, 2), 0);", ""},
        {"textureStore(dst, p, vec4(1.0));", ""},
        {"textureStore(dst, p, uv);", "textureStore's value must be vec4<f32>, not vec2<f32>"},
        {"textureStore(color, p, vec4(1.0));", "textureStore needs a storage texture"},
        {"let r = textureNumLayers(color);", "textureNumLayers does not take texture_2d<f32>"},
        {"let r = textureNumSamples(depth);", "textureNumSamples does not take texture_depth_2d"},
        {"let r = textureNumLevels(dst);", "textureNumLevels does not take texture_storage_2d<rgba8unorm, write>"},
        {"let r = textureNumLevels(depth);", ""},
    };
    for (const Row& row : rows) {
        // All five resources are declared for each row, so a row can pass the wrong one, such as
        // cmp where a plain sampler is due, and the refusal concerns the argument's role and not
        // an unknown name.
        const std::string source = std::string(R"(
            @group(0) @binding(0) var color: texture_2d<f32>;
            @group(0) @binding(1) var depth: texture_depth_2d;
            @group(0) @binding(2) var s: sampler;
            @group(0) @binding(3) var cmp: sampler_comparison;
            @group(0) @binding(4) var dst: texture_storage_2d<rgba8unorm, write>;
            fn f(uv: vec2<f32>, p: vec2<i32>) { )") + row.statement + " }";
        const auto m = lowered_module(source);
        if (*row.error == 0) {
            EXPECT_TRUE(std::holds_alternative<Module>(m)) << row.statement << ": " << std::get<std::string>(m);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(m)) << row.statement;
        const std::string& error = std::get<std::string>(m);
        EXPECT_EQ(error.substr(error.find(' ') + 1), row.error) << row.statement;
    }
    // The table shows only that a level of 0 lowers for both textures. Here the type given to that
    // literal is read back: f32 in a, which samples color, and i32 in b, which samples depth.
    auto l = lower_fn(R"(
        @group(0) @binding(0) var color: texture_2d<f32>;
        @group(0) @binding(1) var depth: texture_depth_2d;
        @group(0) @binding(2) var s: sampler;
        fn f(uv: vec2<f32>) { let a = textureSampleLevel(color, s, uv, 0); let b = textureSampleLevel(depth, s, uv, 0); })");
    ASSERT_TRUE(l.f);
    const Expression& a = l.f->expressions[l.f->named_expressions[0].first];
    const Expression& b = l.f->expressions[l.f->named_expressions[1].first];
    EXPECT_EQ(l.module.types.render(l.f->expression_types[a.level]), "f32");
    EXPECT_EQ(l.module.types.render(l.f->expression_types[b.level]), "i32");
}

// Results a statement defines (calls, atomics, uniform loads) are not
// evaluation points; every other expression that is not constant is
// covered exactly once.
TEST(WgslLowerBuiltins, StatementResultsAreNotEvaluationPoints) {
    // Statement results are used inside larger expressions: two calls in one sum, an atomic and a
    // uniform load in another. The array is read both in a switch case and after the switch, so
    // the expressions belong to different blocks but share the function's one list.
    auto l = lower_fn(R"(
        var<workgroup> counter: atomic<u32>;
        var<workgroup> flag: u32;
        fn g(x: f32) -> f32 { return x; }
        fn f(v: vec2<f32>) -> f32 {
            let a = g(v.x) + g(2.0);
            let n = atomicAdd(&counter, 1u) + workgroupUniformLoad(&flag);
            let m = mat2x2<f32>(a, 0.0, 0.0, a) * v;
            let k = array<f32, 2>(m.x, modf(a).fract);
            switch n { case 1u, 2u: { return k[0]; } default: {} }
            return k[1] + f32(atomicLoad(&counter));
        })");
    ASSERT_TRUE(l.f);
    // Holds, for each expression handle, how many times an Emit covers it. A 0 on a computed
    // expression would leave it without a value, and a 2 would evaluate it twice.
    const std::vector<int> covered = testing::emit_coverage(*l.f);
    // These kinds have a value without an Emit, either from the start or from the statement that
    // defines them. A new kind of that sort must be added here, or the loop below expects it to be
    // covered once.
    const std::set<ExpressionKind> not_evaluated = {
        ExpressionKind::Literal, ExpressionKind::FunctionArgument, ExpressionKind::LocalVariable,
        ExpressionKind::GlobalVariable, ExpressionKind::ZeroValue, ExpressionKind::NamedConstant,
        ExpressionKind::CallResult, ExpressionKind::AtomicResult, ExpressionKind::WorkgroupUniformLoadResult};
    std::set<ExpressionKind> seen;
    for (ExpressionHandle h = 0; h < l.f->expressions.size(); ++h) {
        const ExpressionKind kind = l.f->expressions[h].kind;
        seen.insert(kind);
        EXPECT_EQ(covered[h], not_evaluated.count(kind) ? 0 : 1) << h << " " << expression_kind_name(kind);
    }
    // Guards against an empty success: the loop above would also pass for a function that had none
    // of these kinds, so the source must be shown to produce them.
    for (const ExpressionKind kind : {ExpressionKind::CallResult, ExpressionKind::AtomicResult,
                                      ExpressionKind::WorkgroupUniformLoadResult, ExpressionKind::Compose,
                                      ExpressionKind::Math, ExpressionKind::Load})
        EXPECT_TRUE(seen.count(kind)) << expression_kind_name(kind);
}

TEST(WgslLowerBuiltins, RefusalsArePlaced) {
    struct Row {
        const char* source;
        const char* error;
    };
    // Positions are line:column, both counted from 1. A refused call is placed at its name: in "fn
    // f() { let x = modf(1u); }" 17 characters precede modf, hence 1:18. A value that does not fit
    // a declared type is placed at the declaration, 1:10, not at the -1. subgroupAdd and
    // undefined_helper get different messages, so an unsupported built-in is told apart from an
    // unknown name.
    const Row rows[] = {
        {"var<private> a: array<f32, 4>; fn f() -> u32 { return arrayLength(&a); }",
         "1:55: arrayLength needs a pointer to a runtime-sized array"},
        {"var<private> a: u32; fn f() { let x = atomicAdd(&a, 1u); }", "1:39: atomicAdd needs a pointer to an atomic"},
        {"var<workgroup> a: atomic<u32>; fn f() { atomicAdd(&a); }", "1:41: atomicAdd takes 2 arguments"},
        {"var<private> a: u32; fn f() { let x = workgroupUniformLoad(&a); }",
         "1:39: workgroupUniformLoad needs a pointer into workgroup memory"},
        {"fn f() { let x = modf(1u); }", "1:18: modf takes float scalars or vectors, not u32"},
        {"fn f() { let x = clamp(1.0, 2.0); }", "1:18: clamp takes 3 arguments"},
        {"fn f(v: vec3<f32>) { let m = mat2x2<f32>(v, v); }", "1:30: mat2x2 needs 2 columns of vec2<f32>"},
        {"fn f() { let a = array<f32, 3>(1.0, 2.0); }", "1:18: array<f32, 3> needs 3 elements"},
        {"fn f() { let a = array(1.0, true); }", "1:18: a number cannot become bool"},
        {"fn f(v: vec2<f32>) { let a = array(v, vec3<f32>()); }", "1:30: array element vec3<f32> is not vec2<f32>"},
        {"fn f() { let a = undefined_helper(1.0); }", "1:18: unknown function undefined_helper"},
        {"fn f() { let q = subgroupAdd(1.0); }", "1:18: unsupported construct: call of subgroupAdd"},
        {"fn f() { let x: u32 = -1; }", "1:10: the value does not fit u32"},
        {"fn f(a: u32) { let b = *a; }", "1:24: cannot dereference u32"},
        {"@group(0) @binding(0) var t: texture_2d<f32>; @group(0) @binding(1) var s: sampler;"
         " fn f() { let g = textureGather(4, t, s, vec2(0.5)); }",
         "1:102: textureGather's component must be 0, 1, 2 or 3"},
        {"fn f(a: u32) { let b = atomicLoad(a); }", "1:24: atomicLoad needs a pointer to an atomic"},
        {"var<private> a: u32; fn f() { atomicStore(&a, 1u); }", "1:31: atomicStore needs a pointer to an atomic"},
        {"fn f(i: i32) { let v = vec3<f32>(i, 0.5, 1.0); }", "1:24: i32 is not a component of vec3<f32>"},
        {"fn f(v: vec2<f32>) { let w = vec4<f32>(v, 1.0); }", "1:30: vec4<f32> needs 4 components"},
    };
    for (const Row& row : rows) {
        const auto m = lowered_module(row.source);
        ASSERT_TRUE(std::holds_alternative<std::string>(m)) << row.source;
        EXPECT_EQ(std::get<std::string>(m), row.error) << row.source;
    }
}

}  // namespace
}  // namespace qv::shader_check::wgsl
