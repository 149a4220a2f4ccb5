/*
 * These tests cover how an atlas document names its fonts and how those names become bytes.
 * atlas_font_sources takes the names from the JSON text, resolve_font_source finds and reads one
 * file, and load_atlas_fonts does the work for a whole document. The resolving test writes
 * one-letter files into a temporary folder, so the bytes tell which file was read.
 */
#include "viewer/labels/font_sources.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace qv::viewer::labels {
namespace {

TEST(AtlasFontSources, StringsOfTheListElseTheSingleSource) {
    // The list wins as soon as it holds one string, and its other entries are skipped. A list that
    // is empty, holds no string or is no list falls back to font_source. Valid JSON of the wrong
    // shape, even an array at the top, gives no sources rather than an error.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {R"({"font_sources":["a.ttf",3,"b.ttf"],"font_source":"c.ttf"})", {"a.ttf", "b.ttf"}},
        {R"({"font_sources":[],"font_source":"c.ttf"})", {"c.ttf"}},
        {R"({"font_sources":[1,2.5],"font_source":"c.ttf"})", {"c.ttf"}},
        {R"({"font_sources":"a.ttf","font_source":"c.ttf"})", {"c.ttf"}},
        {R"({"font_source":7})", {}},
        {R"({})", {}},
        {R"([1,2])", {}},
    };
    for (const auto& [text, sources] : cases) {
        auto got = atlas_font_sources(text);
        ASSERT_TRUE(got) << text;
        EXPECT_EQ(*got, sources) << text;
    }
    // rfind with position 0 tests for a prefix, which leaves the parser's own wording after it
    // open.
    EXPECT_EQ(atlas_font_sources("{").error().rfind("Invalid atlas font metadata JSON: ", 0), 0u);
}

TEST(AtlasFontSources, ResolvesAsWrittenThenBesideTheDocument) {
    qv::testing::TempDir dir("atlas-fonts");
    ASSERT_TRUE(dir.ok());
    const std::filesystem::path root = dir.path();
    std::filesystem::create_directories(root / "fonts");
    std::ofstream(root / "fonts" / "a.ttf") << "A";
    std::ofstream(root / "b.ttf") << "B";
    const std::string folder = (root / "fonts").string();

    auto as_written = resolve_font_source((root / "b.ttf").string(), folder);
    ASSERT_TRUE(as_written);
    EXPECT_EQ(as_written->bytes, (std::vector<std::uint8_t>{'B'}));
    auto joined = resolve_font_source("a.ttf", folder);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->bytes, (std::vector<std::uint8_t>{'A'}));
    // Neither the path as written nor the path joined to the folder exists, so the bare file name
    // is tried in the folder. The result keeps the source as the document wrote it.
    auto by_name = resolve_font_source("elsewhere/deep/a.ttf", folder);
    ASSERT_TRUE(by_name);
    EXPECT_EQ(by_name->source, "elsewhere/deep/a.ttf");
    EXPECT_EQ(by_name->bytes, (std::vector<std::uint8_t>{'A'}));
    // Here "fonts" does exist under root, but as a directory, and that does not count as a font
    // source.
    EXPECT_EQ(resolve_font_source("fonts", root.string()).error(), "Atlas font source is unavailable: fonts");
    EXPECT_EQ(resolve_font_source("missing.ttf", folder).error(), "Atlas font source is unavailable: missing.ttf");
}

TEST(AtlasFontSources, NoSourceMeansNoCollection) {
    // An empty result is a success without a value, so callers have to test the result first and
    // the optional inside it second.
    auto fonts = load_atlas_fonts({}, "metrics.json");
    ASSERT_TRUE(fonts);
    EXPECT_FALSE(fonts->has_value());
}

}  // namespace
}  // namespace qv::viewer::labels
