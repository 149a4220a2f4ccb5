#include "text/labels/label_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "font_test_data.hpp"

namespace qv::text::labels {
namespace {

// Orthographic onto 200 x 100 pixels at depth 0.5: pixel (10 x + 100, 50 - 5 y).
FrameCamera flat_camera() {
    FrameCamera camera;
    camera.view_projection = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 1};
    return camera;
}

FrameLayoutSettings screen() {
    FrameLayoutSettings s;
    s.viewport = {200, 100};
    return s;
}

LabelData point_at(double x, double y, const std::string& text = "ab", float size = 10) {
    LabelData p;
    p.text = text;
    p.world_pos = {x, y, 0};
    p.style.size = size;
    return p;
}

FrameLayout lay(const std::map<LabelId, LabelData>& points, const FrameLayoutSettings& settings = screen(),
                const FrameCamera& camera = flat_camera(), const AtlasTables* atlas = nullptr,
                const std::shared_ptr<const text::font::FontCollection>& fonts = nullptr,
                const std::map<LabelId, LineLabelData>& lines = {}) {
    return layout_label_frame(points, lines, atlas, fonts, settings, camera);
}

TEST(LabelLayout, OverlapsGoToTheHigherPriorityThenTheLowerId) {
    std::map<LabelId, LabelData> points{{7, point_at(0, 0)}, {3, point_at(0.5, 0)}};
    FrameLayout out = lay(points);
    EXPECT_EQ(out.points.size(), 1u);
    EXPECT_TRUE(out.points.contains(3));
    points.at(7).style.priority = 1;
    out = lay(points);
    EXPECT_EQ(out.points.size(), 1u);
    EXPECT_TRUE(out.points.contains(7));
    EXPECT_TRUE(out.diagnostics.empty());
}

TEST(LabelLayout, WithoutFontsOrAtlasABoxComesFromTheInkedCharacters) {
    const FrameLayout out = lay({{1, point_at(0, 0, "ab c", 10)}});
    ASSERT_EQ(out.rtree.size(), 1u);
    const LabelBounds& b = out.rtree.entries()[0];
    EXPECT_FLOAT_EQ(b.max_x - b.min_x, 3 * 0.6f * 10);
    EXPECT_FLOAT_EQ(b.max_y - b.min_y, 10.0f);
    EXPECT_TRUE(out.instances.empty());
    const StagedLabelState& s = out.points.at(1);
    EXPECT_EQ(s.screen_pos, (std::array<float, 2>{100, 50}));
    EXPECT_EQ(s.depth, 0.5f);
    EXPECT_EQ(s.horizon_angle, 90.0f);  // no camera position
}

TEST(LabelLayout, CulledLabelsLeaveNoDiagnostic) {
    // w = z: the camera plane is z = 0.
    FrameCamera perspective;
    perspective.view_projection = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0};
    std::map<LabelId, LabelData> points{{1, point_at(0, 0)}, {2, point_at(3, 3)}};
    points.at(1).world_pos[2] = 0.00005;  // at the camera plane
    points.at(2).world_pos[2] = 2;        // in front: ndc z 0.5
    FrameLayout out = lay(points, screen(), perspective);
    EXPECT_EQ(out.points.size(), 1u);
    EXPECT_TRUE(out.points.contains(2));

    // Depth 0.5 + z: beyond the far plane past z = 0.5.
    FrameCamera deep = flat_camera();
    deep.view_projection[10] = 1;
    std::map<LabelId, LabelData> far{{1, point_at(-5, 0)}, {2, point_at(5, 0)}};
    far.at(1).world_pos[2] = 0.51;
    far.at(2).world_pos[2] = 0.49;
    out = lay(far, screen(), deep);
    EXPECT_EQ(out.points.size(), 1u);
    EXPECT_TRUE(out.points.contains(2));

    FrameLayoutSettings none = screen();
    none.max_visible = 0;
    out = lay(points, none, perspective);
    EXPECT_TRUE(out.points.empty());
    EXPECT_TRUE(out.diagnostics.empty());
}

TEST(LabelLayout, ZoomRangesAreInclusive) {
    std::map<LabelId, LabelData> points{{1, point_at(-5, 0)}, {2, point_at(5, 0)}};
    points.at(1).style.min_zoom = 0;
    points.at(1).style.max_zoom = 2;
    points.at(2).style.min_zoom = 2.5f;
    points.at(2).style.max_zoom = 3;
    FrameLayoutSettings s = screen();
    s.zoom = 2.0f;
    const FrameLayout out = lay(points, s);
    EXPECT_TRUE(out.points.contains(1));
    EXPECT_FALSE(out.points.contains(2));
}

// A 32-pixel atlas with one 16 x 20 cell per character, code points mapped.
AtlasTables letter_atlas(std::u32string letters) {
    AtlasTables atlas;
    atlas.font_size = 32;
    for (const char32_t c : letters) {
        GlyphMetrics m;
        m.glyph_id = static_cast<std::uint16_t>(c);
        m.code_point = static_cast<std::uint32_t>(c);
        m.width = 16;
        m.height = 20;
        m.offset_y = -16;
        m.advance = 18;
        atlas.glyphs[GlyphKey{0, m.glyph_id}] = m;
        atlas.code_points[m.code_point] = GlyphKey{0, m.glyph_id};
    }
    return atlas;
}

TEST(LabelLayout, TheHorizonFadesAndASelectionIsDrawnInFull) {
    const AtlasTables atlas = letter_atlas(U"a");
    FrameCamera camera = flat_camera();
    camera.camera_position = std::array<float, 3>{0, 0, 0};
    camera.selected = {9};
    const double d = 10;
    std::map<LabelId, LabelData> points;
    for (const auto& [id, degrees, x] : {std::tuple{1, 3.0, -6.0}, std::tuple{2, 10.0, 0.0}, std::tuple{9, 3.0, 6.0}}) {
        // Elevation over the horizontal distance from the camera at the origin.
        LabelData p = point_at(x, std::hypot(x, d) * std::tan(degrees * std::numbers::pi / 180), "a", 16);
        p.world_pos[2] = d;
        p.style.color = {0.2f, 0.4f, 0.6f, 0.5f};
        points[static_cast<LabelId>(id)] = p;
    }
    const FrameLayout out = lay(points, screen(), camera, &atlas);
    ASSERT_EQ(out.points.size(), 3u);
    EXPECT_NEAR(out.points.at(1).horizon_angle, 3.0, 1e-4);
    EXPECT_NEAR(out.points.at(1).alpha, 0.6 * 0.5, 1e-5);
    EXPECT_EQ(out.points.at(2).alpha, 0.5f);
    ASSERT_EQ(out.instances.size(), 3u);
    EXPECT_NEAR(out.instances[0].color[3], 0.3, 1e-5);
    EXPECT_EQ(out.instances[0].color[0], 0.2f);
    EXPECT_EQ(out.instances[2].color, (std::array<float, 4>{1.0f, 0.8f, 0.0f, 1.0f}));
    // The quad without a font chain: the half-size cell from the pen at the
    // box's left edge and the top of its line.
    const TextInstance& q = out.instances[1];
    EXPECT_FLOAT_EQ(q.rect_max[0] - q.rect_min[0], 8.0f);
    EXPECT_FLOAT_EQ(q.rect_min[0], out.points.at(2).screen_pos[0] - 9.0f * 0.5f);
}

TEST(LabelLayout, AnOffsetCalloutWithTheLeaderFlagGetsALeaderLine) {
    std::map<LabelId, LabelData> points{{1, point_at(0, 0, "c")}, {2, point_at(-8, 5, "d")}};
    points.at(1).style.offset = {20, 0};
    points.at(1).style.flags.leader = true;
    points.at(2).style.offset = {1, -1};  // within a pixel: no line
    points.at(2).style.flags.leader = true;
    const FrameLayout out = lay(points);
    ASSERT_EQ(out.leader_lines.size(), 1u);
    const LeaderLine& l = out.leader_lines[0];
    EXPECT_EQ(l.from, (std::array<float, 2>{100, 50}));
    EXPECT_EQ(l.to, (std::array<float, 2>{120, 50}));
    EXPECT_EQ(l.width, 1.5f);
    EXPECT_EQ(l.color, LabelStyle{}.halo_color);
}

class LabelLayoutLines : public ::testing::Test {
protected:
    static constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed";
        if (!fonts_) {
            auto loaded = text::font::FontCollection::load({{"DejaVuSans.ttf", text::font::testing::file_bytes(kDejaVu), 0}});
            ASSERT_TRUE(loaded);
            fonts_ = std::make_shared<const text::font::FontCollection>(std::move(*loaded));
            for (const char32_t c : std::u32string(U"Roadx")) {
                GlyphMetrics m;
                m.glyph_id = fonts_->glyph_for(static_cast<std::uint32_t>(c))->second;
                m.width = 16;
                m.height = 20;
                m.offset_y = -16;
                atlas_.glyphs[GlyphKey{0, m.glyph_id}] = m;
            }
        }
    }
    static LineLabelData line(std::vector<std::array<double, 3>> polyline, bool curved = false) {
        LineLabelData l;
        l.text = "Road";
        l.polyline = std::move(polyline);
        l.style.size = 10;
        l.placement = curved ? LinePlacement::Along : LinePlacement::Default;
        return l;
    }
    static FrameLayout lay_lines(const std::map<LabelId, LineLabelData>& lines, const AtlasTables* atlas,
                                 const std::shared_ptr<const text::font::FontCollection>& fonts,
                                 const FrameCamera& camera = flat_camera()) {
        return layout_label_frame({}, lines, atlas, fonts, screen(), camera);
    }
    static inline std::shared_ptr<const text::font::FontCollection> fonts_;
    static inline AtlasTables atlas_;
};

TEST_F(LabelLayoutLines, RefusalsNameTheirStage) {
    const std::map<LabelId, LineLabelData> plain{{4, line({{-9, 0, 0}, {9, 0, 0}})}};
    auto out = lay_lines(plain, nullptr, fonts_);
    ASSERT_EQ(out.diagnostics.size(), 1u);
    EXPECT_EQ(out.diagnostics[0].stage, "authority");
    EXPECT_EQ(out.diagnostics[0].message, "line glyph bounds require a loaded atlas");
    EXPECT_EQ(out.diagnostics[0].label_id, 4u);
    out = lay_lines({{5, line({{-9, 0, 0}, {9, 0, 0}}, true)}}, &atlas_, nullptr);
    ASSERT_EQ(out.diagnostics.size(), 1u);
    EXPECT_EQ(out.diagnostics[0].message, "curved glyph bounds require shaping fonts");
    // "Road" at size 10 is about 26 pixels; a path of 20 pixels is too short.
    out = lay_lines({{6, line({{-1, 0, 0}, {1, 0, 0}})}}, &atlas_, fonts_);
    ASSERT_EQ(out.diagnostics.size(), 1u);
    EXPECT_EQ(out.diagnostics[0].stage, "placement");
    EXPECT_EQ(out.diagnostics[0].message, "line has no valid glyph placements");
    EXPECT_TRUE(out.lines.empty());
}

TEST_F(LabelLayoutLines, APathRunRightToLeftStillReadsLeftToRight) {
    for (const bool curved : {false, true}) {
        // Along world -x, which the flat camera shows as screen x. A curved
        // label is laid out in world units (it needs 26 of them), a straight
        // one on the screen path of its visible points.
        const double end = curved ? 30 : 8;
        const auto out = lay_lines({{1, line({{end, 0, 0}, {-end, 0, 0}}, curved)}}, &atlas_, fonts_);
        ASSERT_TRUE(out.diagnostics.empty()) << out.diagnostics[0].message;
        const auto& placements = out.lines.at(1).placements;
        ASSERT_EQ(placements.size(), 4u);
        for (std::size_t k = 1; k < placements.size(); ++k) EXPECT_LT(placements[k - 1].x, placements[k].x) << curved;
        ASSERT_EQ(out.instances.size(), 4u);
        EXPECT_LT(out.instances[0].rect_min[0], out.instances[3].rect_min[0]);
        EXPECT_EQ(out.instances[0].rotation, 0.0f);
    }
}

TEST_F(LabelLayoutLines, ASelectedLineLabelKeepsItsColour) {
    FrameCamera camera = flat_camera();
    camera.selected = {1};
    auto l = line({{-8, 0, 0}, {8, 0, 0}});
    l.style.color = {0.1f, 0.2f, 0.3f, 1.5f};
    const auto out = lay_lines({{1, l}}, &atlas_, fonts_, camera);
    ASSERT_EQ(out.instances.size(), 4u);
    EXPECT_EQ(out.instances[0].color, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}));  // alpha clamped
    EXPECT_EQ(out.rtree.size(), 1u);
}

}  // namespace
}  // namespace qv::text::labels
