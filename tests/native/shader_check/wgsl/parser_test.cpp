// The parser's trees, spans and refusals on small fixtures, one row per
// construct.
#include <gtest/gtest.h>

#include <string>

#include "malformed_snippets.hpp"
#include "tree_text.hpp"
#include "shader_check/wgsl/lexer.hpp"
#include "shader_check/wgsl/parser.hpp"

namespace qv::shader_check::wgsl {
namespace {

// Feeds small WGSL texts to `parse` and `lex` and compares the outcome with strings written by
// hand. Most tests are tables: a row pairs a source with its expected tree text or error, and a
// parameterized test runs once per row. `parsed_module` and `parsed_body` fold success and refusal
// into one string, so a fixture that fails to parse shows its error in the comparison. The tests
// after the tables build their sources in code and check nesting limits, span offsets, line and
// column counting and the rendered report.
struct Row {
    const char* source;
    const char* tree;
};

// A refusal comes back as "error " plus its described position and message. No expected tree
// starts that way, so the row fails with the parser's own complaint in the output instead of
// reading a tree that is not there.
std::string parsed_module(const std::string& source) {
    const auto tree = parse(source);
    if (!tree) return "error " + describe(source, tree.error());
    return testing::module_text(*tree);
}

// The statements of the body of the fixture's only function.
std::string parsed_body(const std::string& body) {
    const std::string source = "fn f() {\n" + body + "\n}";
    const auto tree = parse(source);
    if (!tree) return "error " + describe(source, tree.error());
    // The wrapper gives exactly one declaration. A function node holds its body block in `value`,
    // and the block holds the statements as children in source order; parameters are children of
    // the function itself, so they do not show up here.
    const Node& function = tree->node(tree->declarations.at(0));
    const Node& block = tree->node(function.value);
    std::string out;
    // Statements are joined as `module_text` joins declarations, with the separator only from the
    // second on: `i++; j--;` gives "Increment = i | Decrement = j", and an empty body gives an
    // empty string.
    for (std::size_t i = 0; i < block.children.size(); ++i)
        out += (i ? " | " : "") + testing::tree_text(*tree, block.children[i]);
    return out;
}

// The empty class only binds the row type to a suite name. Each table below needs its own class,
// since `TEST_P` and its instantiation find each other through that name.
class ModuleScope : public ::testing::TestWithParam<Row> {};

TEST_P(ModuleScope, ParsesToTheExpectedTree) { EXPECT_EQ(parsed_module(GetParam().source), GetParam().tree); }

// In function rows the brackets need care: children of the body come first, the function's own
// parameters after. `g` prints "Block [Return = a] [Parameter a ...]", but `main` has an empty
// body, so the single bracket after its "Block" already holds the parameter. Trailing commas leave
// no extra child, and a sign is an operator on the literal, so `-2i` prints as "(-2i)".
INSTANTIATE_TEST_SUITE_P(Declarations, ModuleScope, ::testing::Values(
    Row{"enable f16;", "Enable [f16]"},
    Row{"enable f16, clip_distances,;", "Enable [f16; clip_distances]"},
    Row{"requires readonly_and_readwrite_storage_textures;", "Requires [readonly_and_readwrite_storage_textures]"},
    Row{"diagnostic(off, derivative_uniformity);", "Diagnostic [off; derivative_uniformity]"},
    Row{"struct S {\n  @align(16) @size(32) a: vec3<f32>,\n  @location(0) @interpolate(flat) b: u32,\n"
        "  @builtin(position) @invariant p: vec4f,\n}",
        "Struct S [StructMember a @align(16) @size(32) : vec3<f32>; StructMember b @location(0) "
        "@interpolate(flat) : u32; StructMember p @builtin(position) @invariant : vec4f]"},
    Row{"var<private> g: f32;", "Var g : f32 [private]"},
    Row{"var<storage, read_write> cells: array<u32>;", "Var cells : array<u32> [storage; read_write]"},
    Row{"@group(0) @binding(3) var t: texture_2d<f32>;", "Var t @group(0) @binding(3) : texture_2d<f32>"},
    Row{"var<workgroup> tile: array<array<vec3<f32>, 4>, 8>;",
        "Var tile : array<array<vec3<f32>, 4>, 8> [workgroup]"},
    Row{"const k = 0x1Fu;", "Const k = 0x1Fu"},
    Row{"const c: vec2<i32> = vec2(1i, -2i);", "Const c : vec2<i32> = vec2(1i, (-2i))"},
    Row{"@id(7) override gain: f32 = 1.5;", "Override gain @id(7) : f32 = 1.5"},
    Row{"override depth: u32;", "Override depth : u32"},
    Row{"alias Cell = ptr<storage, array<u32>, read_write>;", "Alias Cell : ptr<storage, array<u32>, read_write>"},
    Row{"const_assert 1 < 2;", "ConstAssert = (< 1 2)"},
    Row{"@compute @workgroup_size(8, 8, 1) fn main(@builtin(global_invocation_id) id: vec3<u32>) {}",
        "Function main @compute @workgroup_size(8, 8, 1) = Block [Parameter id @builtin(global_invocation_id) : "
        "vec3<u32>]"},
    Row{"@must_use fn g(a: f32, b: ptr<function, vec4<u32>>,) -> f32 { return a; }",
        "Function g @must_use : f32 = Block [Return = a] [Parameter a : f32; Parameter b : ptr<function, vec4<u32>>]"},
    Row{"@vertex fn vs() -> @builtin(position) @invariant vec4f { return vec4f(); }",
        "Function vs @vertex : @builtin(position) @invariant vec4f = Block [Return = vec4f()]"},
    Row{"fn a() {} var<private> g: f32; fn b() {}", "Function a = Block | Var g : f32 [private] | Function b = Block"},
    Row{"/* a /* nested */ comment */ // line\nconst x = 1;", "Const x = 1"}));

class FunctionBody : public ::testing::TestWithParam<Row> {};

// Goes through `parsed_body`, so a row holds bare statements and may hold several of them.
TEST_P(FunctionBody, ParsesToTheExpectedTree) { EXPECT_EQ(parsed_body(GetParam().source), GetParam().tree); }

// The "=" in "Assign = [x; 1]" is the assignment operator with target and source as children,
// while in "Return = a" it introduces the node's value. A `for` keeps four child slots, with "-"
// for an omitted part, so `for (;;)` gives "[-; -; -; Block ...]". An `else if` is an If nested as
// the third child, and the condition of `break if` becomes the value of Continuing rather than a
// statement in its block.
INSTANTIATE_TEST_SUITE_P(Statements, FunctionBody, ::testing::Values(
    Row{"let a = b * c;", "Let a = (* b c)"},
    Row{"let a: f32 = 1.0;", "Let a : f32 = 1.0"},
    Row{"var v: vec3f;", "Var v : vec3f"},
    Row{"var<function> w = 2;", "Var w = 2 [function]"},
    Row{"const n = 4u;", "Const n = 4u"},
    Row{"x = 1;", "Assign = [x; 1]"},
    Row{"x += 1; x -= 1; x *= 2; x /= 2; x %= 3; x &= 1; x |= 1; x ^= 1; x >>= 1u; x <<= 1u;",
        "Assign += [x; 1] | Assign -= [x; 1] | Assign *= [x; 2] | Assign /= [x; 2] | Assign %= [x; 3] | "
        "Assign &= [x; 1] | Assign |= [x; 1] | Assign ^= [x; 1] | Assign >>= [x; 1u] | Assign <<= [x; 1u]"},
    Row{"a[i].y = 0.0; (*p).x = 1; *p = v;", "Assign = [a[i].y; 0.0] | Assign = [paren((*p)).x; 1] | Assign = [(*p); v]"},
    Row{"i++; j--;", "Increment = i | Decrement = j"},
    Row{"_ = f(1);", "PhonyAssign = f(1)"},
    Row{"workgroupBarrier();", "CallStatement = workgroupBarrier()"},
    Row{"if a { return; } else if b { discard; } else { x = 2; }",
        "If = a [Block [Return]; If = b [Block [Discard]; Block [Assign = [x; 2]]]]"},
    Row{"switch i { case 1, 2u, { break; } case 3: {} default { } }",
        "Switch = i [SwitchClause [1; 2u; Block [Break]]; SwitchClause [3; Block]; SwitchClause [Default; Block]]"},
    Row{"switch i { case 0, default: {} }", "Switch = i [SwitchClause [0; Default; Block]]"},
    Row{"loop { i++; continuing { j++; break if i > 3; } }",
        "Loop [Block [Increment = i]; Continuing = (> i 3) [Block [Increment = j]]]"},
    Row{"loop { if done { break; } continue; }", "Loop [Block [If = done [Block [Break]]; Continue]]"},
    Row{"for (var i = 0; i < 4; i++) { s += i; }",
        "For [Var i = 0; (< i 4); Increment = i; Block [Assign += [s; i]]]"},
    Row{"for (;;) { break; }", "For [-; -; -; Block [Break]]"},
    Row{"while i < n { i = i + 1; }", "While = (< i n) [Block [Assign = [i; (+ i 1)]]]"},
    Row{"return;", "Return"},
    Row{"discard;", "Discard"},
    Row{"const_assert 2 > 1;", "ConstAssert = (> 2 1)"},
    Row{"{ let inner = 1; }", "Block [Let inner = 1]"},
    Row{"@diagnostic(off, derivative_uniformity) if c { }",
        "If @diagnostic(off, derivative_uniformity) = c [Block]"}));

// Holds a bare expression; the test adds the surrounding `let` statement to both the source and
// the expected text.
struct ExpressionRow {
    const char* expression;
    const char* tree;
};

class Expressions : public ::testing::TestWithParam<ExpressionRow> {};

// The wrapper must stay the same on both sides: "a ^ b" is parsed as `let e = a ^ b;` and compared
// with "Let e = (^ a b)". A refusal therefore gives a column eight higher than in the row.
TEST_P(Expressions, ParseWithWgslPrecedence) {
    EXPECT_EQ(parsed_body(std::string("let e = ") + GetParam().expression + ";"),
              std::string("Let e = ") + GetParam().tree);
}

// Prefix form makes grouping visible: in `a + b * c - d` the product binds first and equal
// precedence groups to the left, so the subtraction is outermost, "(- (+ a (* b c)) d)".
// Parentheses stay as a node of their own, which is what lets `(a & b) | c` parse while the bare
// mix is refused further down. The space in `- -1` keeps the two signs from reading as one
// decrement token. Literals print as written, suffix and exponent included.
INSTANTIATE_TEST_SUITE_P(Forms, Expressions, ::testing::Values(
    ExpressionRow{"a + b * c - d", "(- (+ a (* b c)) d)"},
    ExpressionRow{"a * b % c / d", "(/ (% (* a b) c) d)"},
    ExpressionRow{"a + b < c * d", "(< (+ a b) (* c d))"},
    ExpressionRow{"a < b && c != d && e", "(&& (&& (< a b) (!= c d)) e)"},
    ExpressionRow{"a || b || c", "(|| (|| a b) c)"},
    ExpressionRow{"a & b & c", "(& (& a b) c)"},
    ExpressionRow{"a ^ b", "(^ a b)"},
    ExpressionRow{"x >> 2u", "(>> x 2u)"},
    ExpressionRow{"x << 1u == y", "(== (<< x 1u) y)"},
    ExpressionRow{"a<b || c>d", "(|| (< a b) (> c d))"},
    ExpressionRow{"-a * !b + ~c", "(+ (* (-a) (!b)) (~c))"},
    ExpressionRow{"*&v", "(*(&v))"},
    ExpressionRow{"- -1", "(-(-1))"},
    ExpressionRow{"v.xyz.x + c.rgba[2]", "(+ v.xyz.x c.rgba[2])"},
    ExpressionRow{"m[1][2]", "m[1][2]"},
    ExpressionRow{"s.inner.values[i + 1u]", "s.inner.values[(+ i 1u)]"},
    ExpressionRow{"vec3<f32>(1.0, 2.0, 3.0)", "vec3<f32>(1.0, 2.0, 3.0)"},
    ExpressionRow{"array<f32, 4>(1, 2, 3, 4,)", "array<f32, 4>(1, 2, 3, 4)"},
    ExpressionRow{"vec3(1)", "vec3(1)"},
    ExpressionRow{"mat2x2f()", "mat2x2f()"},
    ExpressionRow{"bitcast<u32>(x) | 1u", "(| bitcast<u32>(x) 1u)"},
    ExpressionRow{"array<vec3<f32>, 4>()", "array<vec3<f32>, 4>()"},
    ExpressionRow{"select(a, b, x >= 0.5)", "select(a, b, (>= x 0.5))"},
    ExpressionRow{"(a & b) | c", "(| paren((& a b)) c)"},
    ExpressionRow{"true != false", "(!= true false)"},
    ExpressionRow{"1.5e-3f + .5 + 1. + 2e4 + 0x1.8p1 + 0x1p-2h + 3h + 7f",
                  "(+ (+ (+ (+ (+ (+ (+ 1.5e-3f .5) 1.) 2e4) 0x1.8p1) 0x1p-2h) 3h) 7f)"},
    ExpressionRow{"0u + 0i + 0 + 0xFFFFFFFFu + 0XaBi", "(+ (+ (+ (+ 0u 0i) 0) 0xFFFFFFFFu) 0XaBi)"},
    ExpressionRow{"\xce\xb1\xce\xb2 + x\xcc\x81", "(+ \xce\xb1\xce\xb2 x\xcc\x81)"}));

// The kinds leave out the End token that closes each token list.
struct LexRow {
    const char* source;
    std::vector<TokenKind> kinds;
};

class TemplateDiscovery : public ::testing::TestWithParam<LexRow> {};

TEST_P(TemplateDiscovery, TellsTemplateListsFromOperators) {
    const auto tokens = lex(GetParam().source);
    // Has to be an ASSERT: the loop below reads the tokens, which exist only if lexing succeeded.
    ASSERT_TRUE(tokens.ok()) << describe(GetParam().source, tokens.error());
    std::vector<TokenKind> kinds;
    for (const Token& token : *tokens) kinds.push_back(token.kind);
    // End is checked here once and then dropped, so the rows list only the tokens that stand in
    // their text.
    EXPECT_EQ(kinds.back(), TokenKind::End);
    kinds.pop_back();
    EXPECT_EQ(kinds, GetParam().kinds);
}

using K = TokenKind;
// Whether `<` opens a list depends on what follows it. In `a<b || c>d` the `||` rules a list out,
// and in `v[i<j]>k` the bracket closes before any `>` is met, so both signs stay comparisons. Once
// a list is open its `>` is split off from longer operators: `vec4<u32>>` ends in two TemplateEnd
// tokens, not a shift, and `a<b>=c` gives TemplateEnd then Equal, whereas `a <= b >= c` keeps
// GreaterEqual.
INSTANTIATE_TEST_SUITE_P(Lists, TemplateDiscovery, ::testing::Values(
    LexRow{"array<vec3<f32>, 4>", {K::Identifier, K::TemplateStart, K::Identifier, K::TemplateStart, K::Identifier,
                                   K::TemplateEnd, K::Comma, K::IntLiteral, K::TemplateEnd}},
    LexRow{"ptr<storage, array<u32>, read_write>",
           {K::Identifier, K::TemplateStart, K::Identifier, K::Comma, K::Identifier, K::TemplateStart, K::Identifier,
            K::TemplateEnd, K::Comma, K::Identifier, K::TemplateEnd}},
    LexRow{"ptr<function, vec4<u32>>", {K::Identifier, K::TemplateStart, K::Identifier, K::Comma, K::Identifier,
                                        K::TemplateStart, K::Identifier, K::TemplateEnd, K::TemplateEnd}},
    LexRow{"a<b || c>d", {K::Identifier, K::Less, K::Identifier, K::OrOr, K::Identifier, K::Greater, K::Identifier}},
    LexRow{"x >> 2u", {K::Identifier, K::ShiftRight, K::IntLiteral}},
    LexRow{"a < b; c > d", {K::Identifier, K::Less, K::Identifier, K::Semicolon, K::Identifier, K::Greater,
                            K::Identifier}},
    LexRow{"a<b>=c", {K::Identifier, K::TemplateStart, K::Identifier, K::TemplateEnd, K::Equal, K::Identifier}},
    LexRow{"a <= b >= c", {K::Identifier, K::LessEqual, K::Identifier, K::GreaterEqual, K::Identifier}},
    LexRow{"v[i<j]>k", {K::Identifier, K::LeftBracket, K::Identifier, K::Less, K::Identifier, K::RightBracket,
                        K::Greater, K::Identifier}},
    LexRow{"var<private> x", {K::Keyword, K::TemplateStart, K::Identifier, K::TemplateEnd, K::Identifier}}));

struct RefusalRow {
    const char* source;
    const char* error;  // "<line>:<column>: <message>"
};

class Refusals : public ::testing::TestWithParam<RefusalRow> {};

// The message and the position are compared as one string, so rewording an error or moving its
// span breaks the row.
TEST_P(Refusals, GiveTheMessageAtThePosition) {
    const std::string source = GetParam().source;
    const auto tree = parse(source);
    // The streamed text is evaluated only when the assertion fails, that is when a tree exists, so
    // `*tree` is never read on a refusal.
    ASSERT_FALSE(tree.ok()) << testing::module_text(*tree);
    EXPECT_EQ(describe(source, tree.error()), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Errors, Refusals, ::testing::Values(
    RefusalRow{"const x = a & b | c;", "1:17: mixing '&' and '|' needs parentheses"},
    RefusalRow{"const x = a < b < c;", "1:17: comparisons cannot be chained without parentheses"},
    RefusalRow{"const x = a && b || c;", "1:18: mixing '&&' and '||' needs parentheses"},
    RefusalRow{"const x = a + b << c;", "1:17: mixing '+' and '<<' needs parentheses"},
    RefusalRow{"const x = a << b + c;", "1:18: mixing '<<' and '+' needs parentheses"},
    RefusalRow{"const x = a & b + c;", "1:17: mixing '&' and '+' needs parentheses"},
    RefusalRow{"const x = 1;\n/* open /* nested */ never closed", "2:1: unterminated block comment"},
    RefusalRow{"const x = 0x;", "1:11: hexadecimal literal has no digits"},
    RefusalRow{"const x = 1e;", "1:11: exponent of float literal has no digits"},
    RefusalRow{"const x = 0x1p+;", "1:11: exponent of float literal has no digits"},
    RefusalRow{"const x = 012;", "1:11: integer literal has a leading zero"},
    RefusalRow{"fn f( {", "1:7: expected parameter name, found '{'"},
    RefusalRow{"}", "1:1: unexpected '}'"},
    RefusalRow{"fn a() { let = 1; }", "1:14: expected identifier, found '='"},
    RefusalRow{"fn a() {\n  let x = 1\n}", "3:1: expected ';', found '}'"},
    RefusalRow{"fn a() { a + b = c; }", "1:10: cannot assign to this expression"},
    RefusalRow{"fn a() { x + 1; }", "1:15: expected assignment, increment or call, found ';'"},
    RefusalRow{"fn a() { break if x; }", "1:16: 'break if' must be the last statement of a continuing block"},
    RefusalRow{"fn a() {", "1:9: expected '}', found end of text"},
    RefusalRow{"const self = 1;", "1:7: 'self' is a reserved word"},
    RefusalRow{"const __x = 1;", "1:7: identifiers must not start with two underscores"},
    RefusalRow{"const \xce\xb1 = $;", "1:11: invalid character in source text"},
    RefusalRow{"const x = 1;\nenable f16;", "2:1: directives must come before every declaration"},
    RefusalRow{"struct S {}", "1:1: a struct needs at least one member"},
    RefusalRow{"const x = \xff;", "1:11: invalid UTF-8 in source text"}));

// This plain test can share the name Refusals with the class above because the parameterized tests
// register under "Errors/Refusals"; GoogleTest would reject two fixture classes in one suite.
TEST(Refusals, EveryMalformedSnippetIsRefused) {
    std::vector<std::string_view> snippets(testing::kMalformedSnippets.begin(), testing::kMalformedSnippets.end());
    snippets.insert(snippets.end(), testing::kRefusedByWgslAlone.begin(), testing::kRefusedByWgslAlone.end());
    for (const std::string_view snippet : snippets) {
        const auto tree = parse(snippet);
        EXPECT_FALSE(tree.ok()) << snippet;
        // EXPECT carries on after a failure, so the condition keeps `error()` from being read on a
        // snippet that parsed.
        if (!tree.ok()) {
            // Equality is allowed because a refusal at the end of the text has a span that ends at
            // its size.
            EXPECT_LE(tree.error().span.end, snippet.size()) << snippet;
        }
    }
}

// The reported place matters as much as the refusal: it shows that the parser gives up on the way
// down, at the first level over the limit, and does not descend through all ten thousand.
TEST(Nesting, TenThousandParenthesesStopAtThe256th) {
    const std::string source = "const x = " + std::string(10000, '(') + "1" + std::string(10000, ')') + ";";
    const auto tree = parse(source);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().message, "nesting exceeds 255 levels");
    // "const x = " takes 10 bytes, so the first parenthesis is at offset 10 and the 256th at 10 +
    // 255 = 265.
    EXPECT_EQ(tree.error().span.begin, 10u + 255u);  // the 256th '('
}

// Blocks, unary operators, index brackets, calls and template lists share one limit and one
// message. A new recursive construct in the parser needs an entry here.
TEST(Nesting, EveryKindOfLevelCountsTowardsTheLimit) {
    // The lambdas repeat pieces longer than one character, which the `std::string` fill
    // constructor cannot do. The minus signs are spaced so that they stay separate tokens. The
    // calls are never closed and lack an innermost argument, so that entry also requires the limit
    // to be reported before the missing text is noticed.
    const std::vector<std::string> hostile = {
        "fn f() " + std::string(300, '{') + std::string(300, '}'),
        "const x = " + [] { std::string s; for (int i = 0; i < 300; ++i) s += "- "; return s; }() + "1;",
        "const x = " + [] { std::string s; for (int i = 0; i < 300; ++i) s += "a["; return s; }() + "0" +
            std::string(300, ']') + ";",
        "const x = " + [] { std::string s; for (int i = 0; i < 300; ++i) s += "f("; return s; }() + ";",
        "var x: " + [] { std::string s; for (int i = 0; i < 300; ++i) s += "array<"; return s; }() + "f32" +
            std::string(300, '>') + ";",
    };
    for (const std::string& source : hostile) {
        const auto tree = parse(source);
        // Only the first 40 characters go into a failure message, enough to tell the entries
        // apart.
        ASSERT_FALSE(tree.ok()) << source.substr(0, 40);
        EXPECT_EQ(tree.error().message, "nesting exceeds 255 levels") << source.substr(0, 40);
    }
    // At the limit itself the text parses.
    EXPECT_TRUE(parse("const x = " + std::string(255, '(') + "1" + std::string(255, ')') + ";").ok());
}

// A chain such as `1 + 1 + 1` opens no nested construct, yet grouping to the left puts each
// earlier sum inside the next, so the tree gets one level deeper per operator. It has a limit and
// message of its own, which keeps recursive walks over the tree bounded.
TEST(Nesting, LongOperatorChainsAreBoundedInTreeDepth) {
    std::string chain = "const x = 1";
    for (int i = 0; i < 5000; ++i) chain += " + 1";
    const auto tree = parse(chain + ";");
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().message, "expression nesting exceeds 1024 levels");
    // 1000 operators lie between the two limits: far over the 255 nesting levels, so chains
    // evidently do not count towards those, and still under 1024.
    std::string shorter = "const x = 1";
    for (int i = 0; i < 1000; ++i) shorter += " + 1";
    EXPECT_TRUE(parse(shorter + ";").ok());
}

// Spans are half-open byte ranges, so `end - begin` is the length. The odd layout of the fixture
// is deliberate: the call runs over three lines and has a space before its semicolon, which must
// stay outside the span.
TEST(Spans, CoverTheirExpressionsExactly) {
    const std::string source = "fn f() {\nlet a = b * c;\n  let m = max(\n    x,\n    y) ;\n}";
    const auto tree = parse(source);
    ASSERT_TRUE(tree.ok()) << describe(source, tree.error());
    // From the first declaration to its body block, then below from a `let` statement in the block
    // to its initializer, each time through `value`.
    const Node& body = tree->node(tree->node(tree->declarations[0]).value);
    const Node& product = tree->node(tree->node(body.children[0]).value);
    EXPECT_EQ(source.substr(product.span.begin, product.span.end - product.span.begin), "b * c");
    const SourceLocation at = location_of(source, product.span.begin);
    EXPECT_EQ(at.line, 2u);
    EXPECT_EQ(at.column, 9u);
    const Node& call = tree->node(tree->node(body.children[1]).value);
    EXPECT_EQ(source.substr(call.span.begin, call.span.end - call.span.begin), "max(\n    x,\n    y)");
    EXPECT_EQ(location_of(source, call.span.begin).line, 3u);
    EXPECT_EQ(location_of(source, call.span.end).line, 5u);
    // The statement's span stops before its semicolon.
    const Node& statement = tree->node(body.children[0]);
    EXPECT_EQ(source.substr(statement.span.begin, statement.span.end - statement.span.begin), "let a = b * c");
}

// Byte offsets in the fixture: `a` 0, the carriage return 1, line feeds at 2, 8 and 9, the
// two-byte letters at 3 and 5, `z` 7, `q` 10. A carriage return starts no line, so CR LF counts as
// one break.
TEST(Spans, LocationsCountLineFeedsAndCodePoints) {
    const std::string source = "a\r\n\xce\xb1\xce\xb2z\n\nq";
    EXPECT_EQ(location_of(source, 0).line, 1u);
    EXPECT_EQ(location_of(source, 0).column, 1u);
    EXPECT_EQ(location_of(source, 7).line, 2u);   // 'z' after two two-byte code points
    EXPECT_EQ(location_of(source, 7).column, 3u);
    EXPECT_EQ(location_of(source, 10).line, 4u);
    EXPECT_EQ(location_of("", 0).line, 1u);        // an empty span at offset 0 lies on line 1
    EXPECT_EQ(location_of("", 0).column, 1u);
    EXPECT_EQ(location_of("ab", 99).column, 3u);   // past the end: at the end
}

// The report has three parts: the described error, the source line without its line feed, and the
// marker line. The name before the literal is one code point in two bytes, so ten spaces of
// padding, not eleven, put the two carets under `0x`.
TEST(Reports, ShowTheLineAndACaretUnderTheSpan) {
    const std::string source = "const a = 1;\nconst \xce\xb1 = 0x;\n";
    const auto tree = parse(source);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(render_report(source, tree.error()),
              "2:11: hexadecimal literal has no digits\nconst \xce\xb1 = 0x;\n          ^^");
}

}  // namespace
}  // namespace qv::shader_check::wgsl
