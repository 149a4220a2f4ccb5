// Validation of lowered modules: what lowering alone cannot see (the call
// graph, entry-point interfaces, stage-only operations, stores through
// read-only memory) is refused with its line and column; valid modules
// give every function's expression types and the entry points in order.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "invalid_modules.hpp"
#include "lowered_text.hpp"
#include "shader_check/wgsl/validate.hpp"

namespace qv::shader_check::wgsl {
namespace {

using testing::lowered_module;

// The module info, or the first refusal of parsing, lowering or validating
// as "L:C: message".
std::variant<ModuleInfo, std::string> validated(const std::string& source) {
    auto module = lowered_module(source);
    if (auto* refusal = std::get_if<std::string>(&module)) return *refusal;
    auto info = validate_module(std::get<Module>(module));
    if (!info) return describe(source, info.error());
    return std::move(*info);
}

using testing::Refusal;

class WgslValidateRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(WgslValidateRefuses, WithItsPlace) {
    const auto result = validated(GetParam().source);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << GetParam().source;
    EXPECT_EQ(std::get<std::string>(result), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, WgslValidateRefuses, ::testing::ValuesIn(testing::kInvalidModules),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// What lowering already refuses stays refused at its place (the validator
// sees only modules that lowered).
TEST(WgslValidate, LoweringRefusalsKeepTheirPlace) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"fn f() -> f32 { return 1u; }", "1:17: "},
        {"fn f() -> f32 { return y; }", "1:24: "},
        {"fn g(a: i32, b: i32) {}\nfn f() { g(1); }", "2:10: "},
        {"fn f() { let x: i32 = 1.5; }", "1:10: "},
    };
    for (const auto& [source, place] : rows) {
        const auto result = validated(source);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << source;
        EXPECT_EQ(std::get<std::string>(result).substr(0, place.size()), place) << std::get<std::string>(result);
    }
}

// Interfaces the rules let through: two outputs at location 0 told apart
// by their blend source once the extension is enabled, integer locations,
// atomics in the storage and workgroup spaces, `var<function>` in a body.
TEST(WgslValidate, AcceptsWhatTheInterfaceAndSpaceRulesAllow) {
    const std::vector<std::string> sources = {
        "enable dual_source_blending;\nstruct S {\n  @location(0) @blend_src(0) a: vec4<f32>,\n"
        "  @location(0) @blend_src(1) b: vec4<f32>,\n}\n@fragment fn f() -> S { return S(); }",
        "@fragment fn f(@location(0) @interpolate(flat) k: u32) -> @location(0) vec4<i32> { return vec4<i32>(); }",
        "struct C { n: atomic<u32> }\n@group(0) @binding(0) var<storage, read_write> c: C;\n"
        "var<workgroup> w: array<atomic<i32>, 4>;",
        "fn f() -> f32 { var<function> x: f32 = 1.0; return x; }",
    };
    for (const std::string& source : sources) {
        const auto result = validated(source);
        EXPECT_TRUE(std::holds_alternative<ModuleInfo>(result)) << source << "\n" << std::get<std::string>(result);
    }
}

// A continuing block may end in a break-if that reads what it computed, and
// may hold loops and switches whose own break and continue stay inside it;
// an index computed from a named value (by arithmetic, a conversion, a
// built-in, a select or a lane) is a run-time index, clamped, not refused.
TEST(WgslValidate, AcceptsWhatStaysInsideAContinuingBlockAndRunTimeIndices) {
    const std::vector<std::string> sources = {
        "fn f(x: i32) {\n  var i = 0;\n  loop {\n    let j = i + 1;\n    continuing {\n      i = j;\n"
        "      break if j > x;\n    }\n  }\n}",
        "fn f(x: i32) {\n  loop {\n    if (x > 0) { break; }\n    continuing {\n      loop { if (x > 1) { break; } continue; }\n"
        "      switch (x) { default: { break; } }\n      for (var k = 0; k < 2; k++) { continue; }\n    }\n  }\n}",
        "fn f() -> i32 {\n  let i = 2;\n  var a: array<i32, 5>;\n  return a[i + 5];\n}",
        "const N = 3;\nfn f() -> i32 {\n  var a: array<i32, 5>;\n  return a[N + 1];\n}",
        "fn f() -> i32 {\n  let i = 2;\n  var a: array<i32, 4>;\n  return a[i32(f32(i) * 4.0)];\n}",
        "fn f() -> i32 {\n  let i = 7.0;\n  var a: array<i32, 4>;\n  return a[i32(i)];\n}",
        "fn f() -> i32 {\n  let i = 2;\n  var a: array<i32, 4>;\n  return a[max(i, 7)];\n}",
        "fn f() -> i32 {\n  let c = true;\n  var a: array<i32, 4>;\n  return a[select(0, 7, c)];\n}",
        "fn f() -> i32 {\n  let v = vec2<i32>(1, 7);\n  var a: array<i32, 4>;\n  return a[v.y];\n}",
        "fn f() -> i32 {\n  const i = 2i;\n  let j = i;\n  var a: array<i32, 4>;\n  return a[j + 5];\n}",
    };
    for (const std::string& source : sources) {
        const auto result = validated(source);
        EXPECT_TRUE(std::holds_alternative<ModuleInfo>(result)) << source << "\n" << std::get<std::string>(result);
    }
}

TEST(WgslValidate, ValidModulesListTheirEntryPointsAndTypes) {
    const std::string source =
        "struct VsOut { @builtin(position) p: vec4<f32>, @location(0) uv: vec2<f32> }\n"
        "fn shade(x: f32) -> f32 { return x * 2.0; }\n"
        "@vertex fn vs(@builtin(vertex_index) i: u32) -> VsOut {\n"
        "  var o: VsOut;\n  o.p = vec4<f32>(f32(i));\n  o.uv = vec2<f32>(shade(1.0));\n  return o;\n}\n"
        "@fragment fn fs(@location(0) uv: vec2<f32>) -> @builtin(frag_depth) f32 {\n"
        "  if (uv.x < 0.0) { discard; }\n  return dpdx(uv.y);\n}\n"
        "@compute @workgroup_size(8, 8) fn cs(@builtin(global_invocation_id) id: vec3<u32>) {}\n";
    const auto result = validated(source);
    ASSERT_TRUE(std::holds_alternative<ModuleInfo>(result)) << std::get<std::string>(result);
    const ModuleInfo& info = std::get<ModuleInfo>(result);
    std::vector<std::string> entries;
    for (const EntryPointInfo& e : info.entry_points) entries.push_back(e.name + ":" + std::string(shader_stage_name(e.stage)));
    EXPECT_EQ(entries, (std::vector<std::string>{"vs:vertex", "fs:fragment", "cs:compute"}));
    const Module module = std::get<Module>(lowered_module(source));
    ASSERT_EQ(info.functions.size(), 4u);
    for (std::size_t f = 0; f < 4; ++f) {
        ASSERT_EQ(info.functions[f].expression_types.size(), module.functions[f].expressions.size());
        for (const TypeHandle t : info.functions[f].expression_types) EXPECT_LT(t, module.types.size());
    }
}

// A module built by hand that reads an expression before it is evaluated,
// or an expression that comes after it, is refused rather than trusted.
TEST(WgslValidate, RefusesHandlesOutOfOrder) {
    Module module = std::get<Module>(lowered_module("fn f(x: f32) -> f32 { return x + 1.0; }"));
    Function& f = module.functions[0];
    Statement& ret = f.blocks[0].back();
    ASSERT_EQ(ret.kind, StatementKind::Return);
    Module unevaluated = module;
    unevaluated.functions[0].blocks[0].erase(unevaluated.functions[0].blocks[0].begin());  // drop the Emit
    auto refusal = validate_module(unevaluated);
    ASSERT_FALSE(refusal.ok());
    EXPECT_NE(refusal.error().message.find("is used before it is evaluated"), std::string::npos);
    Expression& sum = f.expressions.at(ret.value);
    ASSERT_EQ(sum.kind, ExpressionKind::Binary);
    sum.operands[0] = ret.value;  // reads itself
    refusal = validate_module(module);
    ASSERT_FALSE(refusal.ok());
    EXPECT_NE(refusal.error().message.find("which does not come before it"), std::string::npos)
        << refusal.error().message;
    Module out_of_range = std::get<Module>(lowered_module("fn f(x: f32) -> f32 { return x + 1.0; }"));
    out_of_range.functions[0].blocks[0].back().value = 99;
    refusal = validate_module(out_of_range);
    ASSERT_FALSE(refusal.ok());
    EXPECT_EQ(refusal.error().message, "handle [99] is out of range");
}

}  // namespace
}  // namespace qv::shader_check::wgsl
