// The glyph quads of laid-out point labels and the atlas's distance-field
// mode for the text overlay.
#include <gtest/gtest.h>

#include "viewer/core/label_instances.hpp"

namespace qv::viewer {
namespace {

// A layout looking down -z from the origin, 90 degrees, 200 x 100 pixels.
qv::text::labels::LayoutView view() {
    const float near = 1.0f, far = 100.0f, q = far / (near - far);
    qv::text::labels::LayoutView v;
    v.view_projection = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, q, -1, 0, 0, q * near, 0};
    v.width = 200;
    v.height = 100;
    return v;
}

qv::text::labels::AtlasTables atlas_with_a(std::uint32_t channels) {
    qv::text::labels::AtlasTables t;
    t.channels = channels;
    const qv::text::labels::GlyphKey key{0, 36};
    qv::text::labels::GlyphMetrics m;
    m.u0 = 0.25f;
    m.v0 = 0.5f;
    m.u1 = 0.75f;
    m.v1 = 1.0f;
    t.glyphs[key] = m;
    t.code_points[U'A'] = key;
    return t;
}

TEST(LabelChannels, MsdfWithoutAnAtlasSdfUpToKindTwo) {
    struct Case {
        std::optional<std::uint32_t> kind;
        float channels;
    };
    for (const Case& c : {Case{std::nullopt, 3.0f}, Case{1, 1.0f}, Case{2, 1.0f}, Case{3, 3.0f}}) {
        qv::text::labels::LabelManager m;
        if (c.kind) m.atlas = atlas_with_a(*c.kind);
        EXPECT_EQ(label_distance_field_channels(m), c.channels) << (c.kind ? *c.kind : 0);
    }
}

TEST(LabelGlyphs, EachMappedCharacterGetsItsCellAcrossTheBox) {
    qv::text::labels::LabelManager m;
    qv::text::labels::AtlasTables atlas = atlas_with_a(1);
    // Baked at the label's size: cells 6 wide, 10 tall from the top line,
    // 6 apart.
    atlas.font_size = 10.0f;
    qv::text::labels::GlyphMetrics& a = atlas.glyphs.at(qv::text::labels::GlyphKey{0, 36});
    a.width = 6.0f;
    a.height = 10.0f;
    a.advance = 6.0f;
    m.atlas = atlas;
    qv::text::labels::LabelStyle style;
    style.size = 10.0f;
    style.color = {1.0f, 0.0f, 0.0f, 1.0f};
    // Straight ahead: the centre of the 200 x 100 view.
    m.add_point_label_with_id(std::nullopt, "A\xC3\xA9" "A", {0.0, 0.0, -10.0}, style);
    // Behind the camera: not laid out, no quads.
    m.add_point_label_with_id(std::nullopt, "A", {0.0, 0.0, 10.0}, style);
    m.update_with_camera_anchored(view(), {});
    const std::vector<render::overlay::TextInstance> quads = label_glyph_instances(m);
    // The second character (two bytes) is not in the atlas and takes no
    // room: the box is 12 wide about x = 100, cells [94, 100) and [100, 106).
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_FLOAT_EQ(quads[0].rect_min[0], 94.0f);
    EXPECT_FLOAT_EQ(quads[0].rect_max[0], 100.0f);
    EXPECT_FLOAT_EQ(quads[1].rect_min[0], 100.0f);
    EXPECT_FLOAT_EQ(quads[1].rect_max[0], 106.0f);
    for (const auto& q : quads) {
        EXPECT_FLOAT_EQ(q.rect_min[1], 45.0f);
        EXPECT_FLOAT_EQ(q.rect_max[1], 55.0f);
        EXPECT_FLOAT_EQ(q.uv_min[0], 0.25f);
        EXPECT_FLOAT_EQ(q.uv_max[1], 1.0f);
        EXPECT_EQ(q.color[0], 1.0f);
        EXPECT_EQ(q.halo_width, style.halo_width);
    }
}

TEST(LabelGlyphs, WithoutAnAtlasALabelTakesItsBoxButNoQuadsAndADisabledStoreNone) {
    qv::text::labels::LabelManager m;
    m.add_point_label_with_id(std::nullopt, "ab", {0.0, 0.0, -10.0}, qv::text::labels::LabelStyle{});
    m.update_with_camera_anchored(view(), {});
    EXPECT_TRUE(m.point_labels().at(1).layout.visible);
    EXPECT_EQ(m.placed().size(), 1u);
    EXPECT_TRUE(label_glyph_instances(m).empty());
    m.atlas = atlas_with_a(1);
    m.atlas->glyphs.begin()->second.width = 4.0f;
    m.atlas->glyphs.begin()->second.height = 4.0f;
    m.atlas->glyphs.begin()->second.advance = 4.0f;
    // With the atlas "ab" has no glyph and so no width: it is not placed.
    m.add_point_label_with_id(std::nullopt, "A", {2.0, 0.0, -10.0}, qv::text::labels::LabelStyle{});
    m.update_with_camera_anchored(view(), {});
    EXPECT_EQ(label_glyph_instances(m).size(), 1u);
    EXPECT_FALSE(m.point_labels().at(1).layout.visible);
    m.enabled = false;
    m.update_with_camera_anchored(view(), {});
    EXPECT_TRUE(label_glyph_instances(m).empty());
}

}  // namespace
}  // namespace qv::viewer
