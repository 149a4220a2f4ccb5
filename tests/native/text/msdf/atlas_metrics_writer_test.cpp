#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dejavu_chain.hpp"
#include "text/msdf/atlas_metrics_writer.hpp"

namespace qv::text::msdf {
namespace {

const foundation::json::Value& member(const foundation::json::Value& object, const std::string& name) {
    for (std::size_t i = 0; i < object.names.size(); ++i)
        if (object.names[i] == name) return object.elements[i];
    ADD_FAILURE() << "no member " << name;
    static const foundation::json::Value none;
    return none;
}

TEST(AtlasMetricsWriter, KeysInOrderAndGlyphsUnderIdentityAndCodePoint) {
    BakedMsdfAtlas atlas;
    atlas.width = 30;
    atlas.height = 20;
    atlas.font_size = 40;
    atlas.line_height = 48;
    atlas.baseline = 40;
    atlas.px_range = 8;
    atlas.padding = 4;
    atlas.glyphs = {{0, 65, 0, 0, 10, 20, 1.0f, -33.0f, 27.0f, 36},
                    {0, 0, 10, 0, 10, 20, 2.0f, -30.0f, 20.0f, 99},
                    {1, 65, 20, 0, 10, 20, 3.0f, -31.0f, 25.0f, 7}};
    const foundation::json::Value metrics = atlas_metrics_value(atlas);
    EXPECT_EQ(metrics.names,
              (std::vector<std::string>{"kind", "font_size", "line_height", "baseline", "px_range", "padding", "channels",
                                        "width", "height", "bake_ms", "byte_count", "sdf_byte_count", "glyphs",
                                        "glyphs_by_id", "unicode_map"}));
    EXPECT_EQ(member(metrics, "kind").string, "msdf_font_atlas");
    EXPECT_EQ(member(metrics, "channels").unsigned_integer, 3u);
    EXPECT_EQ(member(metrics, "byte_count").unsigned_integer, 1800u);
    EXPECT_EQ(member(metrics, "sdf_byte_count").unsigned_integer, 600u);
    EXPECT_EQ(member(metrics, "glyphs_by_id").names, (std::vector<std::string>{"0:36", "0:99", "1:7"}));
    // Code point 0 is only listed by identity; a later glyph of the same code
    // point replaces the earlier one.
    const foundation::json::Value& glyphs = member(metrics, "glyphs");
    ASSERT_EQ(glyphs.names, (std::vector<std::string>{"65"}));
    EXPECT_EQ(member(glyphs.elements[0], "glyph_id").unsigned_integer, 7u);
    const foundation::json::Value& unicode_map = member(metrics, "unicode_map");
    ASSERT_EQ(unicode_map.names, (std::vector<std::string>{"65"}));
    EXPECT_EQ(unicode_map.elements[0].string, "1:7");
    const foundation::json::Value& record = member(member(metrics, "glyphs_by_id"), "0:36");
    EXPECT_EQ(record.names,
              (std::vector<std::string>{"x", "y", "w", "h", "ox", "oy", "adv", "font_index", "glyph_id"}));
    EXPECT_EQ(member(record, "oy").number, -33.0);
}

TEST(BakeFromShaped, EachGlyphOnceWithTheCharacterItsClusterStarts) {
    text::shaping::ShapedText shaped;
    shaped.text = "a\xc3\xa9";  // "a", then a two-byte character
    shaped.collection = testing::dejavu_chain();
    shaped.size = 20;
    auto glyph = [](std::uint16_t id, std::uint32_t cluster) {
        text::shaping::ShapedGlyph g;
        g.glyph_id = id;
        g.cluster = cluster;
        return g;
    };
    text::shaping::ShapedRun run;
    run.glyphs = {glyph(68, 0), glyph(70, 2), glyph(68, 1), glyph(71, 9), glyph(69, 1)};
    shaped.runs = {run};
    const auto atlas = bake_msdf_atlas_from_shaped(shaped, 20, 4, 1);
    ASSERT_TRUE(atlas.ok());
    ASSERT_EQ(atlas->glyphs.size(), 4u);
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> expected{{68, 'a'}, {69, 0xE9}, {70, 0}, {71, 0}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(atlas->glyphs[i].glyph_id, expected[i].first);
        EXPECT_EQ(atlas->glyphs[i].codepoint, expected[i].second);
    }
    EXPECT_EQ(member(atlas_metrics_value(*atlas), "glyphs").names, (std::vector<std::string>{"97", "233"}));
}

}  // namespace
}  // namespace qv::text::msdf
