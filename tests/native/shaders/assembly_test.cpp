#include "shaders/assembly.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::shaders {
namespace {

struct StripCase {
    const char* name;
    std::string_view input;
    std::string_view expected;
};

void PrintTo(const StripCase& c, std::ostream* out) { *out << c.name; }

class StripIncludes : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripIncludes, DropsDirectiveLinesAndNormalisesLineEnds) {
    EXPECT_EQ(strip_includes(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StripIncludes,
    ::testing::Values(
        StripCase{"crlf_with_indented_include", "a\r\n  #include \"x\"\r\nb\r\n", "a\nb"},
        StripCase{"tabs_and_unicode_space_before_directive", "\t#include \"t\"\n\xe2\x80\x83#include \"u\"\nkeep\n",
                  "keep"},
        StripCase{"directive_behind_a_comment_or_text_stays",
                  "// #include \"c\"\nlet x = 1; #include \"d\"\n", "// #include \"c\"\nlet x = 1; #include \"d\""},
        // Only the eight characters count, whatever follows them.
        StripCase{"prefix_match", "#includes\n#include<x>\nend\n", "end"},
        StripCase{"no_include_loses_only_the_final_lf", "fn f() {}\n\nfn g() {}\n", "fn f() {}\n\nfn g() {}"},
        StripCase{"lone_cr_stays", "a\rb\nc\r", "a\rb\nc\r"},
        StripCase{"no_final_lf", "x\ny", "x\ny"},
        StripCase{"empty", "", ""},
        StripCase{"only_includes", "#include \"a\"\n#include \"b\"\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AssembleParts, OneUnstrippedPartIsItsTextUnchanged) {
    const ShaderPart part{"src/shaders/a.wgsl", "a\r\n#include \"b\"\n", false};
    EXPECT_EQ(assemble_parts(std::span(&part, 1)), "a\r\n#include \"b\"\n");
}

TEST(AssembleParts, JoinsPartsWithOneLfStrippingOnlyFlaggedParts) {
    const std::vector<ShaderPart> parts{
        {"src/shaders/one.wgsl", "one\n", false},
        {"src/shaders/two.wgsl", "#include \"one.wgsl\"\ntwo\n", true},
        {"src/shaders/three.wgsl", "three\n", false},
    };
    EXPECT_EQ(assemble_parts(parts), "one\n\ntwo\nthree\n");
    EXPECT_EQ(assemble_parts({}), "");
}

TEST(ExtractBlock, ReturnsTheBlockWithBothMarkers) {
    const std::string_view source = "struct A {\n  a: f32,\n}\nstruct VolumetricParams {\n  d: f32,\n}\nfn f() {}\n";
    auto block = extract_block(source, "struct VolumetricParams {", "\n}", "VolumetricParams");
    ASSERT_TRUE(block.ok());
    EXPECT_EQ(*block, "struct VolumetricParams {\n  d: f32,\n}");
}

TEST(ExtractBlock, SearchesTheEndFromWhereTheStartMarkerBegins) {
    auto block = extract_block("xx{abc}yy", "{abc}", "b", "B");
    ASSERT_TRUE(block.ok());
    EXPECT_EQ(*block, "{ab");
}

TEST(ExtractBlock, AMissingStartOrEndMarkerGivesOneTextNamingTheBlock) {
    const std::string expected = "fused kernel assembly: block `VolumetricParams` not found in its source shader";
    auto no_start = extract_block("fn f() {}\n", "struct VolumetricParams {", "\n}", "VolumetricParams");
    auto no_end = extract_block("struct VolumetricParams { d: f32 }", "struct VolumetricParams {", "\n}",
                                "VolumetricParams");
    // An end marker that occurs only before the start marker does not count.
    auto end_before = extract_block("\n}\nstruct VolumetricParams {", "struct VolumetricParams {", "\n}",
                                    "VolumetricParams");
    for (const auto* result : {&no_start, &no_end, &end_before}) {
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error().kind(), ErrorKind::InvalidData);
        EXPECT_EQ(result->error().message(), expected);
    }
}

}  // namespace
}  // namespace qv::shaders
