// Lowering of small WGSL functions into the typed IR: the forms the
// evaluator relies on, evaluation points, handle reuse and resolved types.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "lowered_text.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"

namespace qv::shader_check::wgsl {
namespace {

using testing::block_text;
using testing::expression_rows;
using testing::lower_fn;
using testing::lowered_module;


// A `let` needs no storage, so its name is attached to the handle of its initializer and `locals`
// stays empty. Here `a` names the Multiply expression itself, with no copy or Load in between.
TEST(WgslLower, LetIsANamedExpressionNotALocal) {
    auto l = lower_fn("fn f(b: f32, c: f32) -> f32 { let a = b * c; return a; }");
    ASSERT_TRUE(l.f);
    EXPECT_TRUE(l.f->locals.empty());
    ASSERT_EQ(l.f->named_expressions.size(), 1u);
    // Each entry pairs the expression handle with the name, handle first.
    const auto [handle, name] = l.f->named_expressions[0];
    EXPECT_EQ(name, "a");
    EXPECT_EQ(l.f->expressions[handle].kind, ExpressionKind::Binary);
    EXPECT_EQ(l.f->expressions[handle].binary, BinaryOperator::Multiply);
    // The return reads the named expression itself.
    EXPECT_EQ(l.f->blocks[0].back().value, handle);
}

// The handles follow lowering order: 0 is the initializer 1.0, 1 the pointer to `x`, 2 the Load of
// the old value, 3 the literal 2.0 and 4 the sum of 2 and 3. The numeric handles checked below
// depend on that order, so creating expressions in another sequence changes them.
TEST(WgslLower, CompoundAssignmentIsLoadBinaryStore) {
    auto l = lower_fn("fn f() { var x = 1.0; x += 2.0; }");
    ASSERT_TRUE(l.f);
    ASSERT_EQ(l.f->locals.size(), 1u);
    EXPECT_EQ(l.module.types.render(l.f->locals[0].type), "f32");
    EXPECT_EQ(expression_rows(l.module, *l.f),
              (std::vector<std::string>{"Literal:f32", "LocalVariable:ptr<function, f32>", "Load:f32", "Literal:f32",
                                        "Binary:f32"}));
    // The single Store belongs to `+=`. The initializer 1.0 adds no statement to the block.
    EXPECT_EQ(block_text(*l.f, 0), "Emit Store");
    const Statement& store = l.f->blocks[0].back();
    EXPECT_EQ(store.pointer, 1u);
    EXPECT_EQ(store.value, 4u);
    EXPECT_EQ(l.f->expressions[4].binary, BinaryOperator::Add);
    EXPECT_EQ(l.f->expressions[4].operands, (std::vector<ExpressionHandle>{2, 3}));
}

TEST(WgslLower, ForLoopBreaksAtTheTopAndIncrementsInContinuing) {
    auto l = lower_fn("fn f() { var s = 0u; for (var i = 0u; i < 4u; i++) { s += i; } }");
    ASSERT_TRUE(l.f);
    // A Loop prints two brace groups, its body and then its continuing block. The outer Block
    // holds the scope of `i`, and the user's body gets a Block of its own after the exit test.
    EXPECT_EQ(block_text(*l.f, 0),
              "Block{Loop{Emit If{Break}{} Block{Emit Store}}{Emit Store}}");
    // The function's first statement is the scope Block, because neither `var` adds a statement.
    // The Loop is the first statement inside that Block.
    const Statement& loop = l.f->blocks[l.f->blocks[0][0].body][0];
    // The If sits at index 2 although the text above shows one Emit before it. The literal 4u is
    // not emitted and splits the range in two, the Load of `i` and then the comparison with its
    // negation, and the text shows adjacent Emits as one.
    const Statement& top = l.f->blocks[loop.body][2];
    // The If accepts into Break, so the source condition has to be inverted. With `!(i < 4u)` the
    // body runs for 0 to 3 and the loop leaves when `i` is 4.
    const Expression& negated = l.f->expressions[top.condition];
    EXPECT_EQ(negated.kind, ExpressionKind::Unary);
    EXPECT_EQ(negated.unary, UnaryOperator::LogicalNot);
    const Expression& less = l.f->expressions[negated.operand];
    EXPECT_EQ(less.binary, BinaryOperator::Less);
    // The increment adds a u32 one.
    const Statement& increment = l.f->blocks[loop.continuing].back();
    // The second operand is the implied one of `i++`. Its type has to match the u32 variable,
    // since the source writes no literal that could carry a suffix.
    const Expression& add = l.f->expressions[increment.value];
    EXPECT_EQ(add.binary, BinaryOperator::Add);
    EXPECT_EQ(l.module.types.render(l.f->expression_types[add.operands[1]]), "u32");
}

// A `while` has the same exit test as a `for` but an empty continuing block, as its `i++` is
// ordinary body code. In the second loop the condition of `break if` is evaluated by the Emit in
// the continuing block, yet no If or Break appears there: the Loop statement holds the condition
// in `break_if`.
TEST(WgslLower, WhileLoopAndLoopWithBreakIf) {
    auto l = lower_fn("fn f() { var i = 0; while i < 3 { i++; } loop { i--; continuing { break if i < 0; } } }");
    ASSERT_TRUE(l.f);
    EXPECT_EQ(block_text(*l.f, 0), "Loop{Emit If{Break}{} Block{Emit Store}}{} Loop{Emit Store}{Emit}");
    const Statement& loop = l.f->blocks[0][1];
    // This must stop the test on failure, because the handle is used as an index on the next line.
    ASSERT_NE(loop.break_if, kNoExpression);
    EXPECT_EQ(l.f->expressions[loop.break_if].binary, BinaryOperator::Less);
}

// `a && b` stays one Binary expression and is not expanded into an If. A single component such as
// `v.x` becomes an AccessIndex with a constant index, while several letters make a Swizzle.
TEST(WgslLower, OperatorsAndAccessForms) {
    auto l = lower_fn("fn f(a: bool, b: bool, v: vec3<f32>) -> vec2<f32> { let c = a && b; let x = v.x; return v.zy; }");
    ASSERT_TRUE(l.f);
    const auto& named = l.f->named_expressions;
    ASSERT_EQ(named.size(), 2u);
    const Expression& logical = l.f->expressions[named[0].first];
    EXPECT_EQ(logical.kind, ExpressionKind::Binary);
    EXPECT_EQ(logical.binary, BinaryOperator::LogicalAnd);
    const Expression& x = l.f->expressions[named[1].first];
    EXPECT_EQ(x.kind, ExpressionKind::AccessIndex);
    EXPECT_EQ(x.index, 0u);
    const Expression& zy = l.f->expressions[l.f->blocks[0].back().value];
    EXPECT_EQ(zy.kind, ExpressionKind::Swizzle);
    // For `.zy` the pattern holds source lanes in written order, z as 2 and y as 1. Only the first
    // `lanes` entries, two here, are checked.
    EXPECT_EQ(zy.lanes, 2);
    EXPECT_EQ(zy.pattern[0], 2);
    EXPECT_EQ(zy.pattern[1], 1);
    EXPECT_EQ(l.module.types.render(l.f->expression_types[l.f->blocks[0].back().value]), "vec2<f32>");
}

// The atomic builtins lower to the plain forms: `atomicStore` gives a Store statement and
// `atomicLoad` a Load expression. Both queries yield unsigned values, so their results can be
// added to the loaded u32 without a conversion.
TEST(WgslLower, TextureQueriesAndAtomics) {
    auto l = lower_fn(R"(
        @group(0) @binding(0) var t: texture_2d<f32>;
        var<workgroup> counter: atomic<u32>;
        fn f() -> u32 {
            let size = textureDimensions(t);
            let levels = textureNumLevels(t);
            atomicStore(&counter, 2u);
            return atomicLoad(&counter) + levels + size.x;
        })");
    ASSERT_TRUE(l.f);
    const Expression& size = l.f->expressions[l.f->named_expressions[0].first];
    EXPECT_EQ(size.kind, ExpressionKind::ImageQuery);
    EXPECT_EQ(size.query, ImageQuery::Size);
    EXPECT_EQ(l.module.types.render(l.f->expression_types[l.f->named_expressions[0].first]), "vec2<u32>");
    const Expression& levels = l.f->expressions[l.f->named_expressions[1].first];
    EXPECT_EQ(levels.query, ImageQuery::NumLevels);
    // The texture is the value itself; the atomic is a pointer.
    const auto rows = expression_rows(l.module, *l.f);
    EXPECT_EQ(rows[0], "GlobalVariable:texture_2d<f32>");
    EXPECT_NE(std::find(rows.begin(), rows.end(), "GlobalVariable:ptr<workgroup, atomic<u32>>"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Load:u32"), rows.end());
    std::string kinds = block_text(*l.f, 0);
    // The first Emit evaluates the texture queries before the Store. The atomic load comes later
    // in the source and belongs to the second Emit; merging the two would move the read ahead of
    // the write.
    EXPECT_EQ(kinds, "Emit Store Emit Return");
}

// A case entry holds one value, so `case 1u, 2u` becomes two entries. The first has an empty body
// and falls through to the second, which owns the statements; with the default that makes three.
TEST(WgslLower, MultiSelectorCasesFallThrough) {
    auto l = lower_fn("fn f(k: u32) { var y = 0u; switch k { case 1u, 2u: { y = 1u; } default: { y = 3u; } } }");
    ASSERT_TRUE(l.f);
    const Statement& sw = l.f->blocks[0].back();
    ASSERT_EQ(sw.kind, StatementKind::Switch);
    ASSERT_EQ(sw.cases.size(), 3u);
    EXPECT_EQ(sw.cases[0].value_kind, SwitchCase::Value::U32);
    EXPECT_EQ(sw.cases[0].value, 1u);
    EXPECT_TRUE(sw.cases[0].fall_through);
    EXPECT_TRUE(l.f->blocks[sw.cases[0].body].empty());
    EXPECT_EQ(sw.cases[1].value, 2u);
    EXPECT_FALSE(sw.cases[1].fall_through);
    EXPECT_EQ(block_text(*l.f, sw.cases[1].body), "Store");
    EXPECT_EQ(sw.cases[2].value_kind, SwitchCase::Value::Default);
}

// The left side of the division and the left side of the sum are both `x`, so they must be the
// same handle and not two equal FunctionArgument expressions.
TEST(WgslLower, EveryUseOfAnArgumentIsOneHandle) {
    auto l = lower_fn("fn f(x: f32) -> f32 { return x / (x + 1.0); }");
    ASSERT_TRUE(l.f);
    const Expression& div = l.f->expressions[l.f->blocks[0].back().value];
    ASSERT_EQ(div.binary, BinaryOperator::Divide);
    const Expression& sum = l.f->expressions[div.operands[1]];
    EXPECT_EQ(sum.binary, BinaryOperator::Add);
    EXPECT_EQ(div.operands[0], sum.operands[0]);
    EXPECT_EQ(l.f->expressions[div.operands[0]].kind, ExpressionKind::FunctionArgument);
    // A global's expression is shared the same way.
    auto g = lower_fn("var<private> a: f32; fn f() -> f32 { return a * a; }");
    ASSERT_TRUE(g.f);
    const Expression& mul = g.f->expressions[g.f->blocks[0].back().value];
    // The bases are compared and not the operands. The operands are reads of the variable, and
    // this test does not require those to be shared, just the variable expression beneath them.
    EXPECT_EQ(g.f->expressions[mul.operands[0]].base, g.f->expressions[mul.operands[1]].base);
}

// Evaluation points cover every expression that is not constant exactly
// once, and each operand is covered before the expression that uses it.
TEST(WgslLower, EvaluationPointsCoverEachExpressionOnceInOrder) {
    // The source mixes a loop, a nested If with a Break, a compound assignment, conversions and
    // abstract vectors, so evaluation points are spread over several nested blocks.
    auto l = lower_fn(R"(
        fn f(a: vec3<f32>, n: u32) -> f32 {
            var acc = 0.0;
            for (var i = 0u; i < n; i++) {
                if (acc > 2.0 || a.x < 0.0) { break; }
                acc += length(a * f32(i)) + a.z;
            }
            let w = vec3(1, 2, 3);
            return acc + dot(a, vec3<f32>(f32(w.x), 0.5, 1.0));
        })");
    ASSERT_TRUE(l.f);
    std::vector<int> covered(l.f->expressions.size(), 0);
    std::vector<std::size_t> order(l.f->expressions.size(), 0);
    // The clock is incremented before it is stored, so the first emitted expression gets 1 and an
    // order of 0 means never emitted.
    std::size_t clock = 0;
    // Walk blocks in statement order (a stack of (block, next statement)).
    std::vector<std::pair<BlockHandle, std::size_t>> stack{{0, 0}};
    while (!stack.empty()) {
        auto& [b, i] = stack.back();
        if (i >= l.f->blocks[b].size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before children are pushed. `b` and `i` refer into the stack, and a
        // push may reallocate it, so neither may be used after that point; `s` refers to the
        // function's own blocks and is unaffected.
        const Statement& s = l.f->blocks[b][i++];
        if (s.kind == StatementKind::Emit)
            for (ExpressionHandle h = s.first; h < s.first + s.count; ++h) {
                ++covered[h];
                order[h] = ++clock;
            }
        // The walk enters Block, If and Loop, which are the nested forms this source produces. A
        // source with a `switch` would need its case bodies added here, or their expressions would
        // count as uncovered.
        std::vector<BlockHandle> children;
        if (s.kind == StatementKind::Block) children = {s.body};
        if (s.kind == StatementKind::If) children = {s.accept, s.reject};
        if (s.kind == StatementKind::Loop) children = {s.body, s.continuing};
        // The stack pops from its end, so children go on in reverse. For a Loop the continuing
        // block is pushed first and the body last, which visits the body first and returns to the
        // parent's next statement after both.
        for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back({*c, 0});
    }
    // These kinds need no evaluation point: they stand for constants, arguments or variables and
    // not for computed results. A Load is absent because its value depends on when it runs.
    const std::set<ExpressionKind> constant = {ExpressionKind::Literal, ExpressionKind::FunctionArgument,
                                               ExpressionKind::LocalVariable, ExpressionKind::GlobalVariable,
                                               ExpressionKind::ZeroValue, ExpressionKind::NamedConstant};
    for (ExpressionHandle h = 0; h < l.f->expressions.size(); ++h) {
        const Expression& e = l.f->expressions[h];
        // A count of 0 for any other kind would mean the value is never evaluated, and 2 that it
        // is evaluated at two points.
        EXPECT_EQ(covered[h], constant.count(e.kind) ? 0 : 1) << h << " " << expression_kind_name(e.kind);
        // The operand list is copied so that the single-operand and base handles can be appended
        // without changing the function.
        std::vector<ExpressionHandle> uses = e.operands;
        if (e.operand != kNoExpression) uses.push_back(e.operand);
        if (e.base != kNoExpression) uses.push_back(e.base);
        for (const auto u : uses) {
            // Operands are created before their users, so a plain pass in increasing handle order
            // meets each of these inputs first.
            EXPECT_LT(u, h);
            // Operands of the constant kinds have no position in the order, so there is nothing to
            // compare for them.
            if (covered[u]) {
                EXPECT_LT(order[u], order[h]) << u << " before " << h;
            }
        }
    }
}

// A declared type decides first, as with `x: u32`. Without one, an integer becomes i32 and a float
// f32. In a mixed constructor one float is enough: `vec3(1.0, 2, 3)` is a `vec3<f32>`. In `s * 2`
// the literal takes f32 from the other operand.
TEST(WgslLower, AbstractNumbersTakeTheTypeTheirUseGives) {
    auto l = lower_fn(R"(
        fn f(s: f32) -> vec3<f32> {
            let x: u32 = 3;
            let y = 2;
            let z = 2.5;
            let m = -1;
            let v: vec3<f32> = vec3(1, 2, 3);
            let d = vec3(1.0, 2, 3);
            let k = s * 2;
            return v * 0.5;
        })");
    ASSERT_TRUE(l.f);
    std::vector<std::string> types;
    for (const auto& [h, name] : l.f->named_expressions) types.push_back(name + ":" + l.module.types.render(l.f->expression_types[h]));
    EXPECT_EQ(types, (std::vector<std::string>{"x:u32", "y:i32", "z:f32", "m:i32", "v:vec3<f32>", "d:vec3<f32>", "k:f32"}));
    // Entry 4 is `v`, whose components are written as integers but used as floats.
    const Expression& v = l.f->expressions[l.f->named_expressions[4].first];
    ASSERT_EQ(v.kind, ExpressionKind::Compose);
    // The literals themselves are f32. No integer literal wrapped in a Conversion is left behind.
    for (const auto o : v.operands) {
        EXPECT_EQ(l.module.types.render(l.f->expression_types[o]), "f32");
        EXPECT_EQ(l.f->expressions[o].literal.scalar, kF32);
    }
    // The negation is folded into the literal, so `m` is a Literal and not a Unary. The cast reads
    // the stored bits as a signed 32-bit number, which gives back -1.
    const Expression& m = l.f->expressions[l.f->named_expressions[3].first];
    EXPECT_EQ(static_cast<std::int32_t>(m.literal.bits), -1);
}

// `length` and `dot` reduce vectors to their scalar, while `clamp`, `mix` and `cross` keep the
// vector type. `mix` also takes a scalar 0.5 beside vector operands. `fma` on three abstract
// literals becomes f32 and remains a Math expression instead of being folded to a value.
TEST(WgslLower, MathResultTypes) {
    auto l = lower_fn(R"(
        fn f(v: vec3<f32>, i: vec2<i32>) {
            let a = length(v);
            let b = clamp(i, vec2<i32>(0), vec2<i32>(4));
            let c = mix(v, v, 0.5);
            let d = cross(v, v);
            let e = dot(v, v);
            let g = fma(1.0, 2.0, 3.0);
        })");
    ASSERT_TRUE(l.f);
    std::vector<std::string> types;
    for (const auto& [h, name] : l.f->named_expressions) {
        types.push_back(name + ":" + l.module.types.render(l.f->expression_types[h]));
        EXPECT_EQ(l.f->expressions[h].kind, ExpressionKind::Math);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"a:f32", "b:vec2<i32>", "c:vec3<f32>", "d:vec3<f32>", "e:f32", "g:f32"}));
}

// Reading an array element is a Load through a pointer expression. The index decides the kind of
// that pointer: the runtime `i` gives Access with an index expression, the constant 2 gives
// AccessIndex with the number stored in it.
TEST(WgslLower, IndexingCallsAndSelection) {
    auto l = lower_fn(R"(
        @group(0) @binding(0) var<storage, read> data: array<f32>;
        fn f(i: u32, m: vec3<bool>) -> f32 {
            let a = data[i];
            let b = data[2];
            let c = select(1.0, 2.0, any(m));
            let d = bitcast<u32>(a);
            return g(a, 3) + c;
        }
        fn g(x: f32, n: i32) -> f32 { return x * f32(n); })");
    ASSERT_TRUE(l.f);
    const auto rows = expression_rows(l.module, *l.f);
    const auto& named = l.f->named_expressions;
    const Expression& a = l.f->expressions[named[0].first];
    EXPECT_EQ(a.kind, ExpressionKind::Load);
    EXPECT_EQ(l.f->expressions[a.base].kind, ExpressionKind::Access);
    EXPECT_EQ(rows[a.base], "Access:ptr<storage, f32, read>");
    const Expression& b = l.f->expressions[named[1].first];
    EXPECT_EQ(l.f->expressions[b.base].kind, ExpressionKind::AccessIndex);
    EXPECT_EQ(l.f->expressions[b.base].index, 2u);
    const Expression& c = l.f->expressions[named[2].first];
    EXPECT_EQ(c.kind, ExpressionKind::Select);
    EXPECT_EQ(l.f->expressions[c.condition].kind, ExpressionKind::Relational);
    EXPECT_EQ(l.f->expressions[c.condition].relational, RelationalFunction::Any);
    // A bitcast shares the Conversion kind with value conversions such as `f32(n)`. The `bitcast`
    // flag is what tells them apart, so code that reads a Conversion has to look at it.
    EXPECT_EQ(rows[named[3].first], "Conversion:u32");
    EXPECT_TRUE(l.f->expressions[named[3].first].bitcast);
    // The call of a function declared later: a Call statement whose result
    // is a call-result expression, the abstract 3 given g's i32.
    const Statement* call = nullptr;
    for (const Statement& s : l.f->blocks[0])
        if (s.kind == StatementKind::Call) call = &s;
    // The pointer stays null if no Call statement was found, and everything below dereferences it.
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(l.module.functions[call->function].name, "g");
    EXPECT_EQ(rows[call->result], "CallResult:f32");
    EXPECT_EQ(rows[call->arguments[1]], "Literal:i32");
}

// The deepest trees the parser accepts lower within a thread's stack.
TEST(WgslLower, DeepestAcceptedNestingLowers) {
    std::string chain = "x";
    // This gives 1001 operands joined by 1000 additions. Addition groups to the left, so the tree
    // is about 1000 levels deep without a single parenthesis.
    for (int i = 0; i < 1000; ++i) chain += " + x";
    std::string parens = "x";
    // Each round wraps the previous text in parentheses and a multiplication, giving 250 nested
    // pairs. It exercises explicit nesting, where the chain above exercises depth from operators
    // alone.
    for (int i = 0; i < 250; ++i) parens = "(" + parens + " * 2.0)";
    for (const std::string& e : {chain, parens}) {
        const std::string source = "fn f(x: f32) -> f32 { return " + e + "; }";
        auto tree = parse(source);
        ASSERT_TRUE(tree.ok()) << describe(source, tree.error());
        // Lowering runs on a new thread so that it gets the stack size of a thread and not that of
        // the main one. The lambda captures the tree by reference, so the join has to come before
        // the tree goes out of scope.
        std::thread worker([&] {
            auto m = lower_module(*tree);
            EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error().message);
        });
        worker.join();
    }
}

// One function covers the sampled, depth, storage and integer textures, with each optional
// argument used at least once. The storage texture is loaded without a level, the sampled one with
// a level.
TEST(WgslLower, TextureReadsAndStores) {
    auto l = lower_fn(R"(
        @group(0) @binding(0) var shadow: texture_depth_2d_array;
        @group(0) @binding(1) var cmp: sampler_comparison;
        @group(0) @binding(2) var src: texture_storage_2d<rgba16float, read>;
        @group(0) @binding(3) var color: texture_2d<f32>;
        @group(0) @binding(4) var s: sampler;
        @group(0) @binding(5) var ids: texture_2d<u32>;
        @group(0) @binding(6) var dst: texture_storage_2d<rgba16float, write>;
        fn f(uv: vec2<f32>, p: vec2<i32>) {
            let a = textureSampleCompare(shadow, cmp, uv, 2, 0.5);
            let b = textureLoad(src, p);
            let c = textureGather(1, color, s, uv);
            let d = textureSampleLevel(color, s, uv, 0.0);
            let e = textureLoad(ids, p, 0);
            let g = textureSample(color, s, uv, vec2<i32>(1, 0));
            textureStore(dst, p, b);
        })");
    ASSERT_TRUE(l.f);
    struct Row {
        const char* type;
        ExpressionKind kind;
        SampleLevel level;
    };
    // The rows follow the order of the `let` names a, b, c, d, e, g. The gather reports level
    // Zero, whereas `textureSampleLevel` with 0.0 reports Exact: the kind follows the builtin
    // called and not the value passed. Loads keep Auto even when a level is given.
    const Row rows[] = {{"f32", ExpressionKind::ImageSample, SampleLevel::Auto},
                        {"vec4<f32>", ExpressionKind::ImageLoad, SampleLevel::Auto},
                        {"vec4<f32>", ExpressionKind::ImageSample, SampleLevel::Zero},
                        {"vec4<f32>", ExpressionKind::ImageSample, SampleLevel::Exact},
                        {"vec4<u32>", ExpressionKind::ImageLoad, SampleLevel::Auto},
                        {"vec4<f32>", ExpressionKind::ImageSample, SampleLevel::Auto}};
    const auto& named = l.f->named_expressions;
    // The loop indexes both lists together, so unequal lengths must end the test here.
    ASSERT_EQ(named.size(), std::size(rows));
    for (std::size_t i = 0; i < named.size(); ++i) {
        const Expression& e = l.f->expressions[named[i].first];
        EXPECT_EQ(l.module.types.render(l.f->expression_types[named[i].first]), rows[i].type) << named[i].second;
        EXPECT_EQ(e.kind, rows[i].kind) << named[i].second;
        EXPECT_EQ(e.level_kind, rows[i].level) << named[i].second;
    }
    const Expression& a = l.f->expressions[named[0].first];
    // In the comparison call the arguments after the coordinates are the layer 2 and then the
    // reference 0.5. They land in separate fields, the layer being present because the texture is
    // an array.
    EXPECT_NE(a.array_index, kNoExpression);
    EXPECT_NE(a.depth_ref, kNoExpression);
    // The leading 1 of `textureGather` is the component to gather. It is stored as a number, not
    // as an expression handle.
    EXPECT_EQ(l.f->expressions[named[2].first].gather, std::optional<std::uint8_t>(1));
    // The level of `textureLoad(ids, p, 0)` is kept as an expression even though its level kind is
    // Auto.
    EXPECT_NE(l.f->expressions[named[4].first].level, kNoExpression);
    EXPECT_NE(l.f->expressions[named[5].first].offset, kNoExpression);
    // A texture store yields no value, so it is a statement, and it is the last one here.
    EXPECT_EQ(l.f->blocks[0].back().kind, StatementKind::ImageStore);
    // A sampled texture needs a level as third argument, so two arguments are refused. Column 64
    // is where the name `textureLoad` starts, counted from 1.
    const auto wrong = lowered_module(
        "@group(0) @binding(0) var t: texture_2d<f32>; fn f() { let x = textureLoad(t, vec2<i32>(0, 0)); }");
    ASSERT_TRUE(std::holds_alternative<std::string>(wrong));
    EXPECT_EQ(std::get<std::string>(wrong), "1:64: textureLoad has the wrong number of arguments");
}

// The axis and the precision of a derivative are separate fields, so `fwidthCoarse` is Width plus
// Coarse and a name without a suffix has control None. The result has the type of the argument,
// f32 for `v.x`.
TEST(WgslLower, DerivativesAndStructConstructors) {
    auto l = lower_fn(R"(
        struct Pair { a: f32, b: u32 }
        fn f(v: vec2<f32>) -> Pair {
            let dx = dpdx(v);
            let wc = fwidthCoarse(v.x);
            let dy = dpdyFine(v);
            let z = Pair();
            return Pair(dx.x, 3);
        })");
    ASSERT_TRUE(l.f);
    const auto& named = l.f->named_expressions;
    struct Row {
        DerivativeAxis axis;
        DerivativeControl control;
        const char* type;
    };
    const Row rows[] = {{DerivativeAxis::X, DerivativeControl::None, "vec2<f32>"},
                        {DerivativeAxis::Width, DerivativeControl::Coarse, "f32"},
                        {DerivativeAxis::Y, DerivativeControl::Fine, "vec2<f32>"}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Expression& e = l.f->expressions[named[i].first];
        EXPECT_EQ(e.kind, ExpressionKind::Derivative);
        EXPECT_EQ(e.axis, rows[i].axis);
        EXPECT_EQ(e.control, rows[i].control);
        EXPECT_EQ(l.module.types.render(l.f->expression_types[named[i].first]), rows[i].type);
    }
    // A constructor without arguments is a ZeroValue, not a Compose with zero operands.
    EXPECT_EQ(l.f->expressions[named[3].first].kind, ExpressionKind::ZeroValue);
    const Expression& made = l.f->expressions[l.f->blocks[0].back().value];
    EXPECT_EQ(made.kind, ExpressionKind::Compose);
    // The abstract 3 takes the type of the member it fills, u32 for `b`, and not the i32 it would
    // get alone.
    EXPECT_EQ(l.module.types.render(l.f->expression_types[made.operands[1]]), "u32");
    // Apart from the empty form, the argument count has to match the members. Column 38 is the
    // start of the constructor name.
    const auto wrong = lowered_module("struct P { a: f32 } fn f() { let p = P(1.0, 2.0); }");
    ASSERT_TRUE(std::holds_alternative<std::string>(wrong));
    EXPECT_EQ(std::get<std::string>(wrong), "1:38: P takes 1 arguments");
}

// Entry points are listed in source order, and `helper` has no stage attribute, so it is a
// function but not an entry point.
TEST(WgslLower, EntryPointsWithStagesAndWorkgroupSizes) {
    const auto m = lowered_module(R"(
        const W = 8u;
        @vertex fn vs() -> @builtin(position) vec4<f32> { return vec4<f32>(0.0); }
        @fragment fn fs() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
        @compute @workgroup_size(W, 4) fn cs() {}
        fn helper() {}
    )");
    ASSERT_TRUE(std::holds_alternative<Module>(m)) << std::get<std::string>(m);
    const Module& module = std::get<Module>(m);
    ASSERT_EQ(module.entry_points.size(), 3u);
    EXPECT_EQ(module.entry_points[0].name, "vs");
    EXPECT_EQ(module.entry_points[0].stage, ShaderStage::Vertex);
    EXPECT_EQ(module.entry_points[1].stage, ShaderStage::Fragment);
    EXPECT_EQ(module.entry_points[2].stage, ShaderStage::Compute);
    // The size may name a module constant, here W with the value 8. The dimension that was left
    // out becomes 1.
    EXPECT_EQ(module.entry_points[2].workgroup_size, (std::array<std::uint32_t, 3>{8, 4, 1}));
    // An entry point refers to its body by an index into the module's functions.
    EXPECT_EQ(module.functions[module.entry_points[2].function].name, "cs");
    const auto missing = lowered_module("@compute fn cs() {}");
    ASSERT_TRUE(std::holds_alternative<std::string>(missing));
    // The error is placed at the attribute that opens the declaration, not at the function name.
    EXPECT_EQ(std::get<std::string>(missing), "1:1: a compute entry point needs @workgroup_size");
}

// Each refusal carries line, column and text, and the whole string is compared, so rewording a
// message or moving its position fails here.
TEST(WgslLower, RefusalsArePlaced) {
    struct Row {
        const char* source;
        const char* error;
    };
    // A swizzle error points at the start of the access, the `v` in column 47, and covers both an
    // unknown letter and a lane beyond the vector's width, such as `z` on a vec2. The bad
    // initializer is reported at the `var` in column 10, not at the literal. 4294967296 is one
    // more than the largest u32.
    const Row rows[] = {
        {"fn f() { let a = b; }", "1:18: unknown name b"},
        {"fn f(x: f32) { x = 1.0; }", "1:16: cannot assign to a value"},
        {"fn f() { let v = vec2<f32>(1.0, 2.0); let w = v.xq; }", "1:47: invalid swizzle xq"},
        {"fn f() { let v = vec2<f32>(1.0, 2.0); let w = v.z; }", "1:47: invalid swizzle z"},
        {"fn f() { var x: u32 = 1.5; }", "1:10: a float literal cannot become an integer"},
        {"fn f() { let a = 4294967296u; }", "1:18: integer literal out of range"},
    };
    for (const Row& row : rows) {
        const auto m = lowered_module(row.source);
        // A source that lowers without error holds a Module, and reading a string from it would
        // throw, so the test stops and names the source.
        ASSERT_TRUE(std::holds_alternative<std::string>(m)) << row.source;
        EXPECT_EQ(std::get<std::string>(m), row.error) << row.source;
    }
}

}  // namespace
}  // namespace qv::shader_check::wgsl
