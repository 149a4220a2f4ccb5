// The metrics a bake writes, read back the way the label command reads a
// metrics file.
#include <gtest/gtest.h>

#include <string>

#include "foundation/json/json_writer.hpp"
#include "text/msdf/atlas_metrics_writer.hpp"
#include "viewer/labels/atlas_build.hpp"
#include "text/msdf/atlas_metrics_reader.hpp"

namespace qv::viewer::labels {
namespace {

// A round trip through text: the writer's value is made compact JSON, decoded and built, so a key
// renamed on one side only would show here.
TEST(BakedMetrics, WrittenMetricsLoadWithTheirExtraKeysSkipped) {
    qv::text::msdf::BakedMsdfAtlas atlas;
    atlas.width = 4;
    atlas.height = 2;
    atlas.font_size = 40;
    atlas.line_height = 48;
    atlas.baseline = 40;
    atlas.px_range = 8;
    atlas.padding = 4;
    // The last number of each entry is the glyph id and becomes the second half of the key, as in
    // "0:99". The second entry has code point 0, so the glyph must be found by its identity and
    // not by a character.
    atlas.glyphs = {{0, 65, 0, 0, 2, 2, -12.0f, -41.0f, 27.5f, 36}, {0, 0, 2, 0, 2, 2, -11.0f, -40.0f, 20.0f, 99}};
    // The buffers match the 4 x 2 size: three bytes per pixel make 24 here, and one byte per pixel
    // makes 8 for the other.
    atlas.msdf.assign(24, 0);
    atlas.sdf.assign(8, 0);
    const std::string text = foundation::json::compact_text(qv::text::msdf::atlas_metrics_value(atlas));
    auto metrics = decode_atlas_metrics(text);
    ASSERT_TRUE(metrics) << metrics.error();
    EXPECT_EQ(metrics->channels, std::optional<std::uint64_t>(3));
    EXPECT_EQ(metrics->font_size, std::optional<float>(40.0f));
    ASSERT_EQ(metrics->glyphs_by_id.size(), 2u);
    // The decoded glyphs are a sequence of key and record pairs in document order, hence the
    // access by position.
    EXPECT_EQ(metrics->glyphs_by_id[1].first, "0:99");
    EXPECT_EQ(metrics->glyphs_by_id[0].second.oy, std::optional<double>(-41.0));
    // The image is RGBA even though the metrics say 3 channels, so it needs 32 bytes, not 24.
    auto built = build_atlas(*metrics, 4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 0));
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->tables.line_height, 48.0f);
    EXPECT_EQ(built->tables.glyphs.size(), 2u);
    EXPECT_EQ(built->tables.glyphs.at({0, 36}).offset_x, -12.0f);
}

TEST(BakedMetrics, GlyphRecordRules) {
    const std::pair<std::string, std::string> refused[] = {
        {R"({"glyphs":{"65":{"x":0,"x":1,"y":0,"w":1,"h":1}}})", "duplicate field `x`"},
        {R"({"glyphs":{"65":{"x":0,"y":0,"h":1}}})", "missing field `w`"},
        {R"({"glyphs":{"65":"0:36"}})", "struct GlyphMetricsJson"},
        {R"("metrics")", "struct AtlasMetricsJson"},
    };
    for (const auto& [document, text] : refused) {
        auto decoded = decode_atlas_metrics(document);
        ASSERT_FALSE(decoded) << document;
        // Only a part of the text is looked for, so these cases do not depend on the line and
        // column that follow it.
        EXPECT_NE(decoded.error().find(text), std::string::npos) << decoded.error();
    }
    auto plain = decode_atlas_metrics(
        R"({"kind":"msdf_font_atlas","px_range":1,"bake_ms":3.5,"glyphs":{"65":{"x":1,"y":2,"w":3,"h":4}}})");
    ASSERT_TRUE(plain) << plain.error();
    auto built = build_atlas(*plain, 4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 0));
    ASSERT_TRUE(built) << built.error();
    // The legacy key 65 becomes font 0, glyph 65, and its absent offsets read as zero.
    const auto& glyph = built->tables.glyphs.at({0, 65});
    EXPECT_EQ(glyph.offset_x, 0.0f);
    EXPECT_EQ(glyph.offset_y, 0.0f);
    EXPECT_EQ(built->tables.line_height, 40.0f);  // 1.25 x the default size of 32
}

}  // namespace
}  // namespace qv::viewer::labels
