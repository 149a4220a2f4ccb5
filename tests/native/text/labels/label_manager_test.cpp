#include "text/labels/label_manager.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::text::labels {
namespace {

constexpr LabelId kLargest = std::numeric_limits<LabelId>::max();

TEST(LabelManager, IdsComeFromOneCounterThatNeverGoesBack) {
    struct Case {
        std::vector<std::optional<LabelId>> requested;
        std::vector<LabelId> used;
        LabelId next;
    };
    const Case cases[] = {
        {{std::nullopt, std::nullopt}, {1, 2}, 3},
        {{10, std::nullopt}, {10, 11}, 12},
        {{10, 3, std::nullopt}, {10, 3, 11}, 12},
        {{kLargest}, {kLargest}, kLargest},
        {{kLargest, std::nullopt}, {kLargest, kLargest}, kLargest},
        {{kLargest - 1}, {kLargest - 1}, kLargest},
    };
    for (const Case& c : cases) {
        LabelManager store;
        std::vector<LabelId> used;
        for (const auto& id : c.requested) used.push_back(store.add_point_label_with_id(id, "a", {0, 0, 0}, {}));
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(store.next_id(), c.next);
    }
}

TEST(LabelManager, LineLabelsShareTheCounter) {
    LabelManager store;
    EXPECT_EQ(store.add_point_label_with_id(std::nullopt, "p", {0, 0, 0}, {}), 1u);
    EXPECT_EQ(store.add_line_label_with_id(std::nullopt, "l", {}, {}, 0.0f, LinePlacement::Along), 2u);
    EXPECT_EQ(store.add_line_label_with_id(20, "l", {}, {}, 0.0f, LinePlacement::Default), 20u);
    EXPECT_EQ(store.add_point_label_with_id(std::nullopt, "p", {0, 0, 0}, {}), 21u);
}

TEST(LabelManager, AnIdInUseReplacesItsLabelWithAFreshLayout) {
    LabelManager store;
    store.add_point_label_with_id(5, "old", {1, 2, 3}, {});
    LayoutView view;
    view.view_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1};
    view.width = 100;
    view.height = 100;
    store.add_point_label_with_id(6, "x", {0, 0, 0}, {});
    store.update_with_camera_anchored(view, {});
    ASSERT_TRUE(store.point_labels().at(6).layout.visible);

    LabelStyle style;
    style.size = 30.0f;
    EXPECT_EQ(store.add_point_label_with_id(6, "new", {7, 8, 9}, style), 6u);
    ASSERT_EQ(store.point_labels().size(), 2u);
    const LabelData& label = store.point_labels().at(6);
    EXPECT_EQ(label.text, "new");
    EXPECT_EQ(label.world_pos, (std::array<double, 3>{7, 8, 9}));
    EXPECT_EQ(label.style.size, 30.0f);
    // Visible again until the next layout says otherwise.
    EXPECT_TRUE(label.layout.visible);
    EXPECT_EQ(label.layout.distance, 0.0f);
}

TEST(LabelManager, RemovalTakesThePointLabelBeforeTheLineLabel) {
    LabelManager store;
    store.add_point_label_with_id(4, "p", {0, 0, 0}, {});
    store.add_line_label_with_id(4, "l", {}, {}, 0.0f, LinePlacement::Default);
    store.add_line_label_with_id(9, "only line", {}, {}, 0.0f, LinePlacement::Default);
    EXPECT_TRUE(store.remove_label(4));
    EXPECT_TRUE(store.point_labels().empty());
    EXPECT_EQ(store.line_labels().size(), 2u);
    EXPECT_TRUE(store.remove_label(4));
    EXPECT_TRUE(store.remove_label(9));
    EXPECT_TRUE(store.line_labels().empty());
    EXPECT_FALSE(store.remove_label(4));
}

// An orthographic view of the square [-10, 10]^2 at depth 0.5 onto a 200 x
// 100 window: x = 10 * (wx + 10), y = 5 * (10 - wy).
LayoutView square_view() {
    LayoutView view;
    view.view_projection = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 1};
    view.width = 200;
    view.height = 100;
    return view;
}

TEST(LabelManager, LayoutPutsEachBoxAtItsProjectedPixel) {
    LabelManager store;
    LabelStyle style;
    style.size = 10.0f;
    store.add_point_label_with_id(1, "ab", {0, 0, 0}, style);       // pixel (100, 50)
    store.add_point_label_with_id(2, "abcd", {-5, 5, 0}, style);    // pixel (50, 25)
    store.add_point_label_with_id(3, "out", {11, 0, 0}, style);     // beyond the right edge
    style.offset = {4.0f, -2.0f};
    store.add_point_label_with_id(4, "o", {5, -5, 0}, style);       // pixel (150, 75) + offset
    store.update_with_camera_anchored(square_view(), {7});

    const auto& labels = store.point_labels();
    const auto expect_rect = [&](LabelId id, std::array<float, 4> want) {
        const PixelRect& r = labels.at(id).layout.rect;
        const std::array<float, 4> got{r.min_x, r.min_y, r.max_x, r.max_y};
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << "label " << id << " edge " << i;
    };
    expect_rect(1, {94, 45, 106, 55});
    expect_rect(2, {38, 20, 62, 30});
    expect_rect(4, {151, 68, 157, 78});
    EXPECT_FALSE(labels.at(3).layout.visible);
    EXPECT_EQ(store.placed().size(), 3u);
    EXPECT_EQ(store.placed().intersecting({98, 48, 102, 52}), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(store.placed().intersecting({60, 28, 96, 46}), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_TRUE(store.placed().intersecting({0, 0, 10, 10}).empty());
    EXPECT_EQ(store.selected(), (std::set<std::uint64_t>{7}));
}

TEST(LabelManager, ALabelWhoseBoxOverlapsAnEarlierOneStaysHidden) {
    LabelManager store;
    LabelStyle style;
    style.size = 10.0f;
    store.add_point_label_with_id(3, "ab", {0, 0, 0}, style);    // (94, 45) to (106, 55)
    store.add_point_label_with_id(4, "ab", {1, 0, 0}, style);    // 10 pixels right: overlaps 3
    store.add_point_label_with_id(5, "ab", {1.2f, 0, 0}, style); // (106, 45): shares 3's edge
    store.add_point_label_with_id(6, "a", {-9.9f, 0, 0}, style); // straddles the left edge
    store.update_with_camera_anchored(square_view(), {});
    const auto& labels = store.point_labels();
    EXPECT_TRUE(labels.at(3).layout.visible);
    EXPECT_FALSE(labels.at(4).layout.visible);
    EXPECT_TRUE(labels.at(5).layout.visible);
    EXPECT_TRUE(labels.at(6).layout.visible);
    EXPECT_EQ(store.placed().size(), 3u);
    // The shared edge at x = 106: a pick there yields both, the first placed
    // first.
    EXPECT_EQ(store.placed().intersecting({105, 49, 107, 51}), (std::vector<std::uint64_t>{3, 5}));
    // The straddling box is stored from the screen's edge on.
    EXPECT_EQ(store.placed().entries()[2].min_x, 0.0f);
    EXPECT_NEAR(labels.at(6).layout.rect.min_x, -2.0f, 1e-4f);
}

TEST(LabelManager, LayoutHonoursTheSwitchTheLimitAndTheAnchor) {
    LabelManager store;
    store.add_point_label_with_id(1, "a", {1000, 0, 0}, {});
    store.add_point_label_with_id(2, "b", {1001, 0, 0}, {});
    LayoutView view = square_view();
    view.anchor = {1000, 0, 0};
    store.update_with_camera_anchored(view, {});
    EXPECT_EQ(store.placed().size(), 2u);
    EXPECT_NEAR(store.point_labels().at(1).layout.rect.min_x + store.point_labels().at(1).layout.rect.max_x, 200.0f,
                1e-4f);

    store.max_visible = 1;
    store.update_with_camera_anchored(view, {});
    EXPECT_EQ(store.placed().size(), 1u);
    EXPECT_FALSE(store.point_labels().at(2).layout.visible);

    store.enabled = false;
    store.update_with_camera_anchored(view, {});
    EXPECT_TRUE(store.placed().empty());
}

TEST(LabelManager, ResetAndClearKeepTheCounterAndSettings) {
    LabelManager store;
    store.add_point_label_with_id(8, "a", {0, 0, 0}, {});
    store.update_with_camera_anchored(square_view(), {});
    ASSERT_EQ(store.placed().size(), 1u);
    store.reset_layout_output();
    EXPECT_TRUE(store.placed().empty());
    EXPECT_FALSE(store.point_labels().at(8).layout.visible);
    store.zoom = 3.0f;
    store.add_line_label_with_id(std::nullopt, "l", {{0, 0, 0}, {1, 1, 1}}, {}, 0.0f, LinePlacement::Default);
    const LineLabelData& line = store.line_labels().begin()->second;
    EXPECT_TRUE(line.visible);
    EXPECT_EQ(line.relative_points, (std::vector<std::array<float, 3>>(2)));
    store.update_with_camera_anchored(square_view(), {});
    EXPECT_FALSE(store.diagnostics().empty());  // a line label needs an atlas
    store.clear_labels();
    EXPECT_TRUE(store.diagnostics().empty());
    EXPECT_TRUE(store.placed().empty());
    EXPECT_TRUE(store.point_labels().empty());
    EXPECT_TRUE(store.line_labels().empty());
    EXPECT_EQ(store.next_id(), 10u);
    EXPECT_EQ(store.zoom, 3.0f);
}

TEST(LabelManager, AFreshStoreHasTheDocumentedSettings) {
    const LabelManager store;
    EXPECT_TRUE(store.enabled);
    EXPECT_EQ(store.zoom, 1.0f);
    EXPECT_EQ(store.max_visible, 500u);
    EXPECT_EQ(store.typography.tracking, 0.0f);
    EXPECT_EQ(store.typography.line_height, 1.2f);
    EXPECT_EQ(store.typography.word_spacing, 1.0f);
    EXPECT_TRUE(store.typography.kerning);
    EXPECT_EQ(store.declutter.algorithm, 0u);
    EXPECT_EQ(store.declutter.seed, 42u);
    EXPECT_EQ(store.declutter.max_iterations, 1000u);
    EXPECT_FALSE(store.atlas.has_value());
    EXPECT_FALSE(store.fonts.has_value());
    EXPECT_EQ(store.next_id(), 1u);
}

TEST(FontCollection, RefusesBytesThatAreNoFont) {
    std::vector<FontRequest> requests;
    requests.push_back({"junk.ttf", {1, 2, 3, 4}});
    auto loaded = FontCollection::load(std::move(requests));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "invalid font junk.ttf face index 0");
}

TEST(LabelManager, SettingsChangeOnlyWhatTheyAreGivenAndDisablingEmptiesTheOutputAtOnce) {
    LabelManager store;
    AtlasTables atlas;
    atlas.font_size = 10.0f;
    GlyphMetrics a;
    a.glyph_id = 65;
    a.width = a.height = a.advance = 6.0f;
    atlas.glyphs[GlyphKey{0, 65}] = a;
    atlas.code_points[65] = GlyphKey{0, 65};
    store.set_atlas(atlas, std::nullopt);
    store.add_point_label_with_id(1, "A", {0, 0, 0}, {});
    store.update_with_camera_anchored(square_view(), {});
    ASSERT_EQ(store.instances().size(), 1u);
    store.set_enabled(false);
    EXPECT_TRUE(store.instances().empty());
    EXPECT_TRUE(store.placed().empty());
    store.update_with_camera_anchored(square_view(), {});
    EXPECT_TRUE(store.instances().empty());
    store.set_enabled(true);
    store.update_with_camera_anchored(square_view(), {});
    EXPECT_EQ(store.instances().size(), 1u);

    store.set_typography(0.25f, std::nullopt, std::nullopt, false);
    EXPECT_EQ(store.typography.tracking, 0.25f);
    EXPECT_EQ(store.typography.line_height, 1.2f);
    EXPECT_EQ(store.typography.word_spacing, 1.0f);
    EXPECT_FALSE(store.typography.kerning);
    store.set_declutter("OPTIMAL", 7, std::nullopt);
    EXPECT_EQ(store.declutter.algorithm, 2u);
    EXPECT_EQ(store.declutter.seed, 7u);
    EXPECT_EQ(store.declutter.max_iterations, 1000u);
    store.set_declutter("greedy", std::nullopt, 5);
    EXPECT_EQ(store.declutter.algorithm, 0u);
    EXPECT_EQ(store.declutter.seed, 7u);
    EXPECT_EQ(store.declutter.max_iterations, 5u);
    store.set_zoom(2.5f);
    store.set_max_visible(0);
    EXPECT_EQ(store.zoom, 2.5f);
    store.update_with_camera_anchored(square_view(), {});
    EXPECT_TRUE(store.instances().empty());
    EXPECT_TRUE(store.diagnostics().empty());
}

}  // namespace
}  // namespace qv::text::labels
