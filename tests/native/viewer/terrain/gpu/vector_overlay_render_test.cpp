// Vector overlays drawn over the viewer terrain on a headless device: the
// stack's ids, its six pipelines, and pictures predicted from the geometry:
// a red triangle draped on the low plateau of the two-plateau DEM, lit by
// the default sun, its highlighted feature, a "Z" line strip whose middle
// segment shows, hidden and disabled layers, and the same triangle at half
// the global opacity through weighted blended transparency.
#include <gtest/gtest.h>

#include "viewer/terrain/gpu/terrain_scene_fixture.hpp"

namespace qv::viewer::terrain {
namespace {

using testing::Rgba;
using testing::TerrainSceneTest;

constexpr std::uint32_t kW = 160, kH = 120;
constexpr Rgba kLowPlateau{31, 79, 31, 255};

commands::ViewerVectorVertex vertex(double x, double z, std::array<float, 4> color, std::uint32_t feature) {
    commands::ViewerVectorVertex v;
    v.position = {x, 0.0, z};  // draping adds the ground height under it
    v.color = color;
    v.feature_id = feature;
    return v;
}

VectorOverlayLayer draped(std::string name, std::vector<commands::ViewerVectorVertex> vertices, std::vector<std::uint32_t> indices,
                          OverlayPrimitive primitive) {
    VectorOverlayLayer layer;
    layer.name = std::move(name);
    layer.source_vertices = std::move(vertices);
    layer.indices = std::move(indices);
    layer.primitive = primitive;
    layer.drape = true;
    layer.drape_offset = 0.5f;
    return layer;
}

// A red triangle around (16, 0.5, 29.3) on the low plateau, feature 7.
VectorOverlayLayer red_triangle() {
    const std::array<float, 4> red{1.0f, 0.0f, 0.0f, 1.0f};
    return draped("parcels", {vertex(8, 24, red, 7), vertex(24, 24, red, 7), vertex(16, 40, red, 7)}, {0, 1, 2},
                  OverlayPrimitive::Triangles);
}

class VectorOverlayRenderTest : public TerrainSceneTest {
protected:
    void SetUp() override {
        TerrainSceneTest::SetUp();
        if (IsSkipped()) return;
        load("plateaus");
    }

    foundation::math::DVec3 anchor() const { return orbit_camera().anchor.origin; }

    std::uint32_t add(VectorOverlayLayer layer, std::optional<std::uint32_t> id = std::nullopt) {
        auto added = scene_->add_vector_overlay_with_id(id, std::move(layer), anchor());
        EXPECT_TRUE(added) << added.error().display();
        return added ? *added : 0;
    }

    std::vector<std::uint8_t> picture(const char* name, std::uint32_t selected = 0) {
        std::optional<gpu::resources::TrackedTexture> image;
        const camera::FrameCamera camera = orbit_camera();
        run_commands([&](const gpu::CommandEncoder& encoder) {
            image = scene_->render_to_texture(encoder, WGPUTextureFormat_RGBA8Unorm, kW, kH, selected, camera);
        });
        EXPECT_TRUE(image);
        if (!image) return {};
        auto pixels = gpu::read_texture(device(), queue(), image->texture(), 4);
        EXPECT_TRUE(pixels) << pixels.error().display();
        keep_png(name, *pixels, kW, kH);
        return std::move(*pixels);
    }

    Rgba at(const std::vector<std::uint8_t>& rgba, double x, double y, double z) const {
        return pixel(rgba, kW, project(orbit_camera(), kW, kH, {x, y, z}));
    }
};

TEST_P(VectorOverlayRenderTest, IdsFollowTheCounterAndTheSixPipelinesCreate) {
    EXPECT_EQ(add(red_triangle(), 7u), 7u);
    EXPECT_EQ(add(red_triangle()), 8u);
    // A caller's smaller id never lowers the counter.
    EXPECT_EQ(add(red_triangle(), 3u), 3u);
    EXPECT_EQ(scene_->vector_overlay_stack()->next_id(), 9u);
    EXPECT_EQ(add(red_triangle()), 9u);
    VectorOverlayStack& stack = *scene_->vector_overlay_stack();
    ASSERT_TRUE(stack.init_pipelines(WGPUTextureFormat_RGBA8Unorm));
    EXPECT_TRUE(stack.pipelines_ready(true));
    ASSERT_TRUE(stack.prepare_bind_group(scene_->terrain()->heightmap_view));
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(VectorOverlayRenderTest, AStagedReplacementSharesTheKeptArraysAndNeitherStackSeesTheOthersChanges) {
    add(red_triangle());
    add(red_triangle());
    const VectorOverlayStack& live = *scene_->vector_overlay_stack();
    const VectorOverlayLayer& kept = live.find(1)->layer;
    const VectorVertex before = kept.vertices[0];
    {
        auto staged = scene_->stage_review_vector_replacement({0}, {red_triangle()}, anchor());
        ASSERT_TRUE(staged) << staged.error().display();
        VectorOverlayStack& stack = staged->first;
        // The replacement is of the removed layer's name: it takes its id back.
        EXPECT_EQ(stack.layer_ids(), (std::vector<std::uint32_t>{1, 0}));
        const VectorOverlayLayer& shared = stack.find(1)->layer;
        EXPECT_EQ(shared.source_vertices.data(), kept.source_vertices.data());
        EXPECT_EQ(shared.vertices.data(), kept.vertices.data());
        EXPECT_EQ(shared.indices.data(), kept.indices.data());
        EXPECT_EQ(kept.vertices.use_count(), 2);

        // A reanchor or a setting of the staged stack stays there.
        stack.reanchor(scene_->terrain_values(), anchor() + foundation::math::DVec3{5.0, 0.0, 0.0});
        stack.set_layer_opacity(1, 0.25f);
        EXPECT_EQ(kept.vertices[0].position, before.position);
        EXPECT_EQ(kept.vertices.use_count(), 1);
        EXPECT_FLOAT_EQ(stack.find(1)->layer.vertices[0].position[0], before.position[0] - 5.0f);
        EXPECT_FLOAT_EQ(kept.opacity, 1.0f);
    }
    // Dropped unused, it leaves the live stack as it was.
    EXPECT_EQ(live.layer_ids(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(live.find(0)->layer.source_vertices.use_count(), 1);
    EXPECT_EQ(kept.source_vertices.use_count(), 1);
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(VectorOverlayRenderTest, ADrapedTriangleIsLitByTheSunAndItsSelectedFeatureHighlighted) {
    add(red_triangle());
    const auto plain = picture("vector_triangle");
    // Red x (ambient 0.3 + sin 35 degrees of the default sun on flat ground).
    expect_near(at(plain, 16, 0.5, 29.3), {223, 0, 0, 255}, 3);
    // Outside the triangle the plateau shows as without it.
    expect_near(at(plain, 16, 0.0, 12.0), kLowPlateau);
    expect_near(at(plain, 48, 10.0, 32.0), {149, 149, 149, 255});

    // Halfway to (1.0, 0.8, 0.0).
    const auto selected = picture("vector_triangle_selected", 7);
    expect_near(at(selected, 16, 0.5, 29.3), {239, 102, 0, 255}, 3);
    // Feature ids 0 select nothing.
    expect_near(at(picture("vector_triangle_none", 0), 16, 0.5, 29.3), {223, 0, 0, 255}, 3);
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(VectorOverlayRenderTest, ALineStripDrawsItsMiddleSegment) {
    // A "Z" on the low plateau: top bar, the diagonal from (28, 20) back to
    // (4, 44), the bottom bar. A list would leave the diagonal out.
    const std::array<float, 4> green{0.0f, 1.0f, 0.0f, 1.0f};
    add(draped("zed", {vertex(4, 20, green, 1), vertex(28, 20, green, 1), vertex(4, 44, green, 1),
                       vertex(28, 44, green, 1)},
               {0, 1, 2, 3}, *overlay_primitive_from_str("LINE_STRIP")));
    const auto rgba = picture("vector_zed");
    const camera::FrameCamera camera = orbit_camera();
    // The diagonal's points at a quarter, half and three quarters: a line
    // one pixel wide lands within a pixel of each projection.
    for (const double t : {0.25, 0.5, 0.75}) {
        const auto p = project(camera, kW, kH, {28 - 24 * t, 0.5, 20 + 24 * t});
        int best = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) best = std::max(best, pixel(rgba, kW, {p.first + dx, p.second + dy}).g);
        EXPECT_GE(best, 200) << "diagonal at t=" << t;
    }
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(VectorOverlayRenderTest, HiddenLayersAreNotCountedAndADisabledStackDrawsNothing) {
    const std::array<float, 4> blue{0.0f, 0.0f, 1.0f, 1.0f};
    const std::uint32_t hidden = add(red_triangle());
    add(draped("blue", {vertex(8, 24, blue, 2), vertex(24, 24, blue, 2), vertex(16, 40, blue, 2)}, {0, 1, 2},
               OverlayPrimitive::Triangles));
    scene_->vector_overlay_stack()->set_layer_visible(hidden, false);
    expect_near(at(picture("vector_hidden"), 16, 0.5, 29.3), {0, 0, 223, 255}, 3);
    scene_->vector_overlay_stack()->set_enabled(false);
    expect_near(at(picture("vector_disabled"), 16, 0.5, 29.3), kLowPlateau);
}

// Half the global opacity covers the plateau by half, blended or through
// weighted blended transparency alike; pixels no overlay reaches keep the
// frame's colour.
TEST_P(VectorOverlayRenderTest, HalfTheGlobalOpacityHalvesTheCoverageInBothPaths) {
    for (const bool oit : {false, true}) {
        SCOPED_TRACE(oit ? "OIT" : "blended");
        scene_->set_overlay_oit(oit, "standard");
        if (!scene_->vector_overlay_stack()) add(red_triangle());
        scene_->vector_overlay_stack()->set_global_opacity(0.5f);
        const auto rgba = picture(oit ? "vector_half_oit" : "vector_half_blended");
        // 0.5 x (223, 0, 0) + 0.5 x the low plateau's (31, 79, 31).
        expect_near(at(rgba, 16, 0.5, 29.3), {127, 40, 16, 255}, 3);
        expect_near(at(rgba, 16, 0.0, 12.0), kLowPlateau);
        expect_near(at(rgba, 48, 10.0, 32.0), {149, 149, 149, 255});
    }
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(VectorOverlayRenderTest, TheScreenFrameMakesItsWboitTargetsOncePerSize) {
    add(red_triangle());
    auto target = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("test.target", 32, 24, WGPUTextureFormat_RGBA8Unorm,
                                  static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                                WGPUTextureUsage_CopySrc)));
    ASSERT_TRUE(target);
    const auto frame = [&](std::uint32_t w, std::uint32_t h) {
        run_commands([&](const gpu::CommandEncoder& encoder) {
            EXPECT_TRUE(scene_->render(encoder, target->create_view(), w, h, 0, orbit_camera()));
        });
    };
    frame(32, 24);
    EXPECT_FALSE(scene_->wboit_target_size());  // OIT off
    scene_->set_overlay_oit(true, "standard");
    // Hidden layers make no targets.
    scene_->vector_overlay_stack()->set_layer_visible(0, false);
    frame(32, 24);
    EXPECT_FALSE(scene_->wboit_target_size());
    scene_->vector_overlay_stack()->set_layer_visible(0, true);
    frame(32, 24);
    EXPECT_EQ(scene_->wboit_target_size(), (std::pair<std::uint32_t, std::uint32_t>{32, 24}));
    EXPECT_TRUE(reports_.take_errors().empty());
}

QV_GPU_TEST_ON_BACKENDS(VectorOverlayRenderTest);

}  // namespace
}  // namespace qv::viewer::terrain
