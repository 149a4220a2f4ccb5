#include "shaders/switch_folding.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "shader_check/wgsl/validate.hpp"
#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"

namespace qv::shaders {
namespace {

struct FoldCase {
    const char* name;
    std::string_view input;
    std::vector<std::string_view> off;
    std::string_view expected;
};

void PrintTo(const FoldCase& c, std::ostream* out) { *out << c.name; }

class FoldFalseSwitches : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldFalseSwitches, TakesOutWhatTheSwitchAtFalseLeavesUnreached) {
    const Result<std::string> folded = fold_false_switches(GetParam().input, GetParam().off);
    ASSERT_TRUE(static_cast<bool>(folded)) << folded.error().message();
    EXPECT_EQ(*folded, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FoldFalseSwitches,
    ::testing::Values(
        FoldCase{"and_chain_drops_the_branch_and_its_line",
                 "override A: bool = true;\nfn f(x: f32) -> f32 {\n    var y = x;\n    if (A && x > 0.0) {\n"
                 "        y = g(x);\n    }\n    return y;\n}\n",
                 {"A"},
                 "const A: bool = false;\nfn f(x: f32) -> f32 {\n    var y = x;\n    return y;\n}\n"},
        // The rest of the block after a block that returns is unreachable.
        FoldCase{"negated_or_chain_keeps_the_block_and_drops_what_follows_a_return",
                 "override A: bool = true;\nfn f(x: f32) -> f32 {\n    if (!A || x == 0.0) {\n"
                 "        return 1.0;\n    }\n    let y = heavy(x);\n    return y;\n}\n",
                 {"A"},
                 "const A: bool = false;\nfn f(x: f32) -> f32 {\n    {\n        return 1.0;\n    }\n}\n"},
        // A true branch that falls through leaves what follows it alone.
        FoldCase{"true_branch_without_exit_drops_only_its_else_chain",
                 "override A: bool = true;\nfn f(m: u32) -> f32 {\n    var c = 0.0;\n"
                 "    if (!A) {\n        // linear\n    } else if (m == 1u) {\n        c = 1.0;\n"
                 "    } else {\n        c = 2.0;\n    }\n    return c;\n}\n",
                 {"A"},
                 "const A: bool = false;\nfn f(m: u32) -> f32 {\n    var c = 0.0;\n"
                 "    {\n        // linear\n    }\n    return c;\n}\n"},
        FoldCase{"false_branch_hands_over_to_its_else_chain",
                 "override A: bool = true;\nfn f(m: u32) -> u32 {\n"
                 "    if (A && m > 2u) { return 1u; } else if (m == 1u) { return 2u; } else { return 3u; }\n}\n",
                 {"A"},
                 "const A: bool = false;\nfn f(m: u32) -> u32 {\n"
                 "    if (m == 1u) { return 2u; } else { return 3u; }\n}\n"},
        FoldCase{"false_else_if_goes_and_its_else_stays",
                 "override A: bool = true;\nfn f(m: u32) -> u32 {\n    var r = 0u;\n"
                 "    if (m == 1u) { r = 1u; } else if (A) { r = 2u; } else { r = 3u; }\n"
                 "    if (m == 2u) { r = 4u; } else if (A) { r = 5u; }\n    return r;\n}\n",
                 {"A"},
                 "const A: bool = false;\nfn f(m: u32) -> u32 {\n    var r = 0u;\n"
                 "    if (m == 1u) { r = 1u; } else { r = 3u; }\n"
                 "    if (m == 2u) { r = 4u; }\n    return r;\n}\n"},
        // A let the switch makes false folds through the rest of its block,
        // not where a nested block declares its own.
        FoldCase{"a_false_let_folds_through_its_block",
                 "override A: bool = true;\nfn f(x: f32) -> f32 {\n    var y = x;\n    let on = A && x > 1.0;\n"
                 "    if (on && x > 2.0) {\n        y = 2.0;\n    }\n    {\n        let on = x > 3.0;\n"
                 "        if (on) { y = 3.0; }\n    }\n    return y;\n}\n",
                 {"A"},
                 "const A: bool = false;\nfn f(x: f32) -> f32 {\n    var y = x;\n    let on = false;\n"
                 "    {\n        let on = x > 3.0;\n        if (on) { y = 3.0; }\n    }\n    return y;\n}\n"},
        // Uses the folding cannot decide keep their place and read the
        // constant; comments, member names and other switches stay.
        FoldCase{"other_uses_comments_and_members_stay",
                 "override A: bool = true; // A's path\noverride B: bool = true;\n/* if (A) { nested /* A */ } */\n"
                 "fn f(s: S, x: f32) -> bool {\n    let same = x == 0.0 || A;\n    let m = s.A && x > 0.0;\n"
                 "    if (B && x > 0.0) { return true; }\n    return A && x < 0.0;\n}\n",
                 {"A"},
                 "const A: bool = false; // A's path\noverride B: bool = true;\n/* if (A) { nested /* A */ } */\n"
                 "fn f(s: S, x: f32) -> bool {\n    let same = x == 0.0 || A;\n    let m = s.A && x > 0.0;\n"
                 "    if (B && x > 0.0) { return true; }\n    return false;\n}\n"},
        // After a discard the invocation goes on as a helper, whose values
        // its neighbours' derivatives may read: what follows stays.
        FoldCase{"two_switches_a_call_argument_and_a_discard",
                 "override A: bool;\noverride B: bool = true;\nfn f(x: f32) -> f32 {\n"
                 "    let v = g(A && x > 0.0, x);\n    if (!B) {\n        discard;\n    }\n    return dpdx(v);\n}\n",
                 {"A", "B"},
                 "const A: bool = false;\nconst B: bool = false;\nfn f(x: f32) -> f32 {\n"
                 "    let v = g(false, x);\n    {\n        discard;\n    }\n    return dpdx(v);\n}\n"},
        FoldCase{"no_switch_leaves_the_text", "override A: bool = true;\nfn f() { if (A) { g(); } }\n", {},
                 "override A: bool = true;\nfn f() { if (A) { g(); } }\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FoldFalseSwitchesRefuses, ASwitchTheTextDoesNotDeclareAsAnOverride) {
    const std::vector<std::string_view> missing{"B"};
    for (std::string_view text : {std::string_view("override A: bool = true;\nfn f() {}\n"),
                                  std::string_view("const B: bool = true;\nfn f() {}\n"),
                                  std::string_view("// override B: bool = true;\n"), std::string_view("override B")}) {
        const Result<std::string> folded = fold_false_switches(text, missing);
        ASSERT_FALSE(static_cast<bool>(folded)) << text;
        EXPECT_EQ(folded.error().kind(), ErrorKind::InvalidData);
        EXPECT_NE(folded.error().message().find("'B'"), std::string::npos) << folded.error().message();
    }
}

// The engine's front end accepts `text`, or the first error it reports.
std::string front_end_error(const std::string& text) {
    auto tree = shader_check::wgsl::parse(text);
    if (!tree) return shader_check::wgsl::describe(text, tree.error());
    auto module = shader_check::wgsl::lower_module(*tree);
    if (!module) return shader_check::wgsl::describe(text, module.error());
    auto info = shader_check::wgsl::validate_module(*module);
    if (!info) return shader_check::wgsl::describe(text, info.error());
    return {};
}

// The terrain's surface program with every one of its switches folded
// alone, and all of them: each text is still a valid module, and every
// switch folded with all the others leaves none of its uses behind.
TEST(FoldFalseSwitchesOnTheTerrainProgram, EachSwitchAndAllOfThemFoldIntoAValidModule) {
    const std::string program =
        terrain_program() + "\n" + std::string(required_text(kTerrainSurfaceDeferredPath));
    ASSERT_TRUE(front_end_error(program).empty()) << front_end_error(program);
    std::vector<std::string> names;
    const std::regex declaration(R"(override (TERRAIN_\w+): bool)");
    for (auto it = std::sregex_iterator(program.begin(), program.end(), declaration); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1].str());
    ASSERT_GE(names.size(), 19u);
    std::vector<std::string_view> all(names.begin(), names.end());
    for (std::string_view name : all) {
        const std::vector<std::string_view> one{name};
        const Result<std::string> folded = fold_false_switches(program, one);
        ASSERT_TRUE(static_cast<bool>(folded)) << name << ": " << folded.error().message();
        EXPECT_LT(folded->size(), program.size()) << name;
        // Folding the switch takes away the branches that test it, not just
        // its declaration.
        const std::regex use("\\b" + std::string(name) + "\\b");
        const auto uses_in = [&](const std::string& text) {
            return std::distance(std::sregex_iterator(text.begin(), text.end(), use), std::sregex_iterator());
        };
        EXPECT_LT(uses_in(*folded), uses_in(program)) << name;
        EXPECT_EQ(front_end_error(*folded), "") << name;
    }
    const Result<std::string> folded = fold_false_switches(program, all);
    ASSERT_TRUE(static_cast<bool>(folded)) << folded.error().message();
    EXPECT_EQ(front_end_error(*folded), "");
    for (const std::string& name : names) {
        const std::regex use("\\b" + name + "\\b");
        const auto uses = std::distance(std::sregex_iterator(folded->begin(), folded->end(), use), std::sregex_iterator());
        EXPECT_EQ(uses, 1) << name << " is used beyond its declaration";
    }
}

}  // namespace
}  // namespace qv::shaders
