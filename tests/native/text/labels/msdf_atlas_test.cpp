#include "text/labels/msdf_atlas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "font_test_data.hpp"
#include "text/shaping/shape_text.hpp"

namespace qv::text::labels {
namespace {

AtlasTables tables_of(const std::string& document) {
    auto metrics = text::msdf::decode_atlas_metrics(document);
    EXPECT_TRUE(metrics) << metrics.error();
    auto tables = parse_metrics(*metrics, 64, 32);
    EXPECT_TRUE(tables) << tables.error();
    return tables ? std::move(tables).value() : AtlasTables{};
}

TEST(MsdfAtlasTables, AnIdKeyedGlyphWithoutACodePointMapIsFoundByNoCodePoint) {
    const AtlasTables atlas = tables_of(R"({"glyphs_by_id":{"0:36":{"x":8,"y":4,"w":16,"h":8}}})");
    ASSERT_EQ(atlas.glyphs.size(), 1u);
    const GlyphMetrics& m = atlas.glyphs.at(GlyphKey{0, 36});
    EXPECT_EQ(m.u0, 0.125f);
    EXPECT_EQ(m.v0, 0.125f);
    EXPECT_EQ(m.u1, 0.375f);
    EXPECT_EQ(m.v1, 0.375f);
    EXPECT_EQ(m.advance, 16.0f);  // the width when no advance is given
    EXPECT_EQ(m.code_point, 0u);
    for (const char32_t c : {U'\0', U'$', U'A', U'\u0024', static_cast<char32_t>(36)}) EXPECT_EQ(get_glyph(atlas, c), nullptr);
    EXPECT_EQ(atlas.font_size, 32.0f);
    EXPECT_EQ(atlas.line_height, 40.0f);
    EXPECT_EQ(atlas.baseline, 32.0f);
    EXPECT_EQ(atlas.channels, 1u);
}

TEST(MsdfAtlasTables, ALegacyEntryMapsItsCodePointToFaceZeroAndItsOwnGlyph) {
    const AtlasTables atlas = tables_of(R"({"font_size":20,"glyphs":{"65":{"x":0,"y":0,"w":4,"h":6,"adv":5}}})");
    const GlyphMetrics* a = get_glyph(atlas, U'A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->font_index, 0u);
    EXPECT_EQ(a->glyph_id, 65u);
    EXPECT_EQ(a->code_point, 65u);
    EXPECT_EQ(a->advance, 5.0f);
    EXPECT_EQ(get_glyph(atlas, U'B'), nullptr);
    EXPECT_EQ(atlas.line_height, 25.0f);
}

TEST(MsdfAtlasTables, IdKeyedMetricsWinAndTakeTheFirstMappedCodePoint) {
    const AtlasTables atlas = tables_of(
        R"({"glyphs_by_id":{"0:65":{"x":0,"y":0,"w":3,"h":3}},"glyphs":{"65":{"x":9,"y":9,"w":5,"h":5}},)"
        R"("unicode_map":{"97":"0:65","65":"0:65"}})");
    ASSERT_EQ(atlas.glyphs.size(), 1u);
    const GlyphMetrics& m = atlas.glyphs.at(GlyphKey{0, 65});
    EXPECT_EQ(m.width, 3.0f);
    EXPECT_EQ(m.code_point, 97u);  // filled by the map's first entry, not overwritten
    EXPECT_EQ(get_glyph(atlas, U'A'), &m);
    EXPECT_EQ(get_glyph(atlas, U'a'), &m);
}

class MsdfAtlasRun : public ::testing::Test {
protected:
    static constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed";
        if (!fonts_) {
            auto loaded = text::font::FontCollection::load({{"DejaVuSans.ttf", text::font::testing::file_bytes(kDejaVu), 0}});
            ASSERT_TRUE(loaded);
            fonts_ = std::make_shared<const text::font::FontCollection>(std::move(*loaded));
        }
    }
    static std::shared_ptr<const text::shaping::ShapedText> run(const std::string& text, float size) {
        auto r = text::shaping::shape(text, fonts_, std::nullopt, size, std::nullopt, {});
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : nullptr;
    }
    static std::uint16_t glyph(char32_t c) { return fonts_->glyph_for(static_cast<std::uint32_t>(c))->second; }
    // A 32-pixel atlas with one cell per character given: offset (2, -20),
    // 20 x 24 pixels.
    static AtlasTables atlas_for(std::u32string characters) {
        AtlasTables atlas;
        atlas.font_size = 32.0f;
        for (const char32_t c : characters) {
            GlyphMetrics m;
            m.glyph_id = glyph(c);
            m.code_point = static_cast<std::uint32_t>(c);
            m.u0 = 0.25f;
            m.v0 = 0.5f;
            m.u1 = 0.75f;
            m.v1 = 1.0f;
            m.offset_x = 2.0f;
            m.offset_y = -20.0f;
            m.width = 20.0f;
            m.height = 24.0f;
            atlas.glyphs[GlyphKey{0, m.glyph_id}] = m;
        }
        return atlas;
    }
    static inline std::shared_ptr<const text::font::FontCollection> fonts_;
};

TEST_F(MsdfAtlasRun, RectanglesAreTheCellsScaledToTheRunAroundEachOrigin) {
    const auto shaped = run("H H", 16.0f);
    const std::vector<text::shaping::LineRange> line{{0, 3}};
    const auto rects = shaped_rects(atlas_for(U"H"), *shaped, line);
    ASSERT_TRUE(rects) << rects.error();
    ASSERT_EQ(rects->size(), 2u);  // the space has no outline
    const auto glyphs = text::shaping::positioned_glyphs(*shaped, line);
    const float second_x = (*glyphs)[2].origin.x;
    // Scale 16 / 32: offset (1, -10), 10 x 12.
    EXPECT_EQ((*rects)[0].x0, 1.0f);
    EXPECT_EQ((*rects)[0].y0, -10.0f);
    EXPECT_EQ((*rects)[0].x1, 11.0f);
    EXPECT_EQ((*rects)[0].y1, 2.0f);
    EXPECT_FLOAT_EQ((*rects)[1].x0, second_x + 1.0f);
    EXPECT_EQ((*rects)[1].metrics.glyph_id, glyph(U'H'));

    const auto spaces = shaped_rects(atlas_for(U"H"), *run("   ", 16.0f), std::vector<text::shaping::LineRange>{{0, 3}});
    ASSERT_TRUE(spaces);
    EXPECT_TRUE(spaces->empty());
    const auto missing = shaped_rects(atlas_for(U"H"), *run("Hx", 16.0f), std::vector<text::shaping::LineRange>{{0, 2}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Atlas is missing shaped glyph 0:" + std::to_string(glyph(U'x')));
}

TEST_F(MsdfAtlasRun, QuadsKeepTheirOffsetFromTheAdvanceCentreTurnedAboutThePlacement) {
    const auto shaped = run("H H", 16.0f);
    const std::vector<text::shaping::LineRange> line{{0, 3}};
    const auto glyphs = text::shaping::positioned_glyphs(*shaped, line);
    ASSERT_TRUE(glyphs);
    const float adv = (*glyphs)[0].advance.x;
    const float quarter = std::numbers::pi_v<float> / 2;
    const std::vector<GlyphPlacement> placements{{100, 50, 0, 16}, {0, 0, 0, 16}, {200, 80, quarter, 16}};
    const std::array<float, 4> ink{0.1f, 0.2f, 0.3f, 1.0f};
    const std::array<float, 4> halo{1, 1, 1, 0.5f};
    const auto quads = layout_shaped_on_placements(atlas_for(U"H"), *glyphs, placements, 0.5f, *shaped, ink, halo, -2);
    ASSERT_TRUE(quads) << quads.error();
    ASSERT_EQ(quads->size(), 2u);
    // In the glyph's frame (origin at its advance centre on the baseline):
    // x = 1 + 0 + 5 - adv / 2, y = -10 + 6.
    const float lx = 6.0f - adv * 0.5f;
    const TextInstance& first = (*quads)[0];
    EXPECT_FLOAT_EQ(first.rect_min[0], 100 + lx - 5);
    EXPECT_FLOAT_EQ(first.rect_min[1], 50 - 4 - 6);
    EXPECT_FLOAT_EQ(first.rect_max[0], 100 + lx + 5);
    EXPECT_FLOAT_EQ(first.rect_max[1], 50 - 4 + 6);
    EXPECT_EQ(first.uv_min, (std::array<float, 2>{0.25f, 0.5f}));
    EXPECT_EQ(first.uv_max, (std::array<float, 2>{0.75f, 1.0f}));
    EXPECT_EQ(first.color, ink);
    EXPECT_EQ(first.halo_color, halo);
    EXPECT_EQ(first.halo_width, 0.0f);  // a negative halo width is none
    EXPECT_EQ(first.rotation, 0.0f);
    // The third glyph's own origin is two advances along its line, which the
    // running pen takes away again; turned a quarter: (x, y) -> (-y, x).
    const float lx3 = 6.0f + ((*glyphs)[2].origin.x - adv - (*glyphs)[1].advance.x) - adv * 0.5f;
    const TextInstance& third = (*quads)[1];
    EXPECT_NEAR(0.5f * (third.rect_min[0] + third.rect_max[0]), 200 - (-4.0f), 1e-4);
    EXPECT_NEAR(0.5f * (third.rect_min[1] + third.rect_max[1]), 80 + lx3, 1e-4);
    EXPECT_FLOAT_EQ(third.rect_max[0] - third.rect_min[0], 10.0f);  // the unturned cell
    EXPECT_EQ(third.rotation, quarter);

    // The shorter list decides; a glyph the atlas lacks fails the call.
    const auto one = layout_shaped_on_placements(atlas_for(U"H"), *glyphs,
                                                 std::span(placements).first(1), 0.5f, *shaped, ink, halo, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1u);
    const auto lacking = layout_shaped_on_placements(atlas_for(U"x"), *glyphs, placements, 0.5f, *shaped, ink, halo, 1);
    ASSERT_FALSE(lacking);
    EXPECT_EQ(lacking.error(), "Atlas is missing shaped glyph 0:" + std::to_string(glyph(U'H')));
}

TEST_F(MsdfAtlasRun, ALaterLineIsLaidFromItsOwnBaseline) {
    const auto shaped = run("H\nH", 10.0f);
    const std::vector<text::shaping::LineRange> lines{{0, 1}, {2, 3}};
    const auto glyphs = text::shaping::positioned_glyphs(*shaped, lines);
    ASSERT_TRUE(glyphs);
    ASSERT_EQ(glyphs->size(), 2u);
    ASSERT_EQ((*glyphs)[1].line_index, 1u);
    const std::vector<GlyphPlacement> placements{{0, 0, 0, 10}, {0, 0, 0, 10}};
    const auto quads = layout_shaped_on_placements(atlas_for(U"H"), *glyphs, placements, 0.5f, *shaped, {}, {}, 0);
    ASSERT_TRUE(quads);
    ASSERT_EQ(quads->size(), 2u);
    // Each line's pen starts at 0 and its baseline offset (12) is taken
    // away: both quads land on the same spot.
    EXPECT_FLOAT_EQ((*quads)[1].rect_min[0], (*quads)[0].rect_min[0]);
    EXPECT_FLOAT_EQ((*quads)[1].rect_min[1], (*quads)[0].rect_min[1]);
}

}  // namespace
}  // namespace qv::text::labels
