// Visibility-buffer shading on a real device: the buffer the scene keeps per
// frame size, its pixel count and the counters it publishes, and whole
// frames shaded through it compared with forward shading of the same view.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/instance.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/ibl/renderer.hpp"
#include "support/gpu_fixture.hpp"
#include "terrain_frame_render.hpp"
#include "terrain/params/projection.hpp"
#include "terrain/frame_counters/visibility_stats.hpp"
#include "terrain/renderer/passes/visibility/visibility_buffer.hpp"
#include "terrain/renderer/passes/visibility/visibility_passes.hpp"
#include "terrain/renderer/scene/ibl_group.hpp"
#include "terrain/renderer/visibility_pick.hpp"

namespace qv::terrain::renderer {
namespace {

using testing::FrameBench;

// ---- Publishing --------------------------------------------------------------

terrain::frame_counters::VisibilityStats published_after(terrain::frame_counters::VisibilityStats frame) {
    terrain::frame_counters::publish_stats(frame);
    return terrain::frame_counters::last_visibility_stats();
}

// Each path's frame carries over the feedback the other path counted last.
TEST(VisibilityStatsPublish, EachPathKeepsTheOtherPathsLatestFeedback) {
    (void)published_after({});
    struct Step {
        const char* what;
        terrain::frame_counters::VisibilityStats frame;
        terrain::frame_counters::VisibilityStats expected;
    };
    const Step steps[] = {
        {"visibility frame files its feedback as visibility feedback",
         {.visible_pixels = 40, .feedback_records = 5, .material_invocations = 40, .background_pixels = 24},
         {.visible_pixels = 40, .feedback_records = 5, .visibility_feedback_records = 5, .material_invocations = 40,
          .background_pixels = 24}},
        {"forward frame keeps it and files its own as forward feedback",
         {.feedback_records = 7, .material_invocations = 3, .background_pixels = 64,
          .forward_material_invocations = 3},
         {.feedback_records = 7, .visibility_feedback_records = 5, .forward_feedback_records = 7,
          .material_invocations = 3, .background_pixels = 64, .forward_material_invocations = 3}},
        {"visibility frame keeps the forward feedback and forward invocations",
         {.visible_pixels = 10, .feedback_records = 2, .material_invocations = 10, .background_pixels = 54,
          .fallback_texels = 1},
         {.visible_pixels = 10, .feedback_records = 2, .visibility_feedback_records = 2,
          .forward_feedback_records = 7, .material_invocations = 10, .background_pixels = 54, .fallback_texels = 1,
          .forward_material_invocations = 3}},
        {"a frame with no shading at all clears everything", {}, {}},
    };
    for (const Step& step : steps) EXPECT_EQ(published_after(step.frame), step.expected) << step.what;
}

// ---- The buffer on the scene -----------------------------------------------------

class VisibilityBufferTest : public ::testing::TestWithParam<gpu::Backend> {
protected:
    FrameBench* bench() { return testing::frame_bench(GetParam()); }
    // The scene goes back to what a fresh one holds: no visibility buffer,
    // and no geometry (the clipmap these frames prepared would otherwise be
    // drawn by the next test's shadow casters).
    void TearDown() override {
        if (FrameBench* b = bench()) {
            b->scene->visibility.buffer.reset();
            b->scene->geometry_provider.reset();
        }
    }
};

#define VISIBILITY_BENCH_OR_SKIP(name)                                                            \
    FrameBench* name = bench();                                                                   \
    if (!name) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here"

const gpu::resources::TrackedTexture* identity_texture(const TerrainScene& scene) {
    return scene.visibility.buffer ? scene.visibility.buffer->ids.get() : nullptr;
}

// Binding 1 read as a uniform block where the layout holds a storage
// buffer: the text compiles, the device refuses the pipeline.
constexpr std::string_view kMismatchedAccounting = R"(
@group(0) @binding(0) var visibility_ids: texture_2d<u32>;
@group(0) @binding(1) var<uniform> visibility_stats: vec4<u32>;
@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) id: vec3<u32>) {
    _ = textureLoad(visibility_ids, vec2<i32>(id.xy), 0);
    _ = visibility_stats;
}
)";

TEST_P(VisibilityBufferTest, OneBufferPerSizeAndARefusedAccountingPipelineStillKeepsIt) {
    VISIBILITY_BENCH_OR_SKIP(b);
    TerrainScene& scene = *b->scene;
    scene.visibility.buffer.reset();

    // 0 x 0 asks for the smallest buffer there is.
    ASSERT_TRUE(ensure_visibility_buffer(scene, 0, 0).ok());
    const auto* first = identity_texture(scene);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), (gpu::Extent3D{1, 1, 1}));
    EXPECT_EQ(first->format(), WGPUTextureFormat_R32Uint);
    EXPECT_EQ(scene.visibility.buffer->stats->size(), 24u);
    EXPECT_EQ(scene.visibility.buffer->stats_readback->size(), 24u);
    EXPECT_TRUE(scene.visibility.buffer->stats_pipeline.has_value());

    // The same size keeps everything; another size makes a new buffer.
    ASSERT_TRUE(ensure_visibility_buffer(scene, 1, 1).ok());
    EXPECT_EQ(identity_texture(scene), first);
    ASSERT_TRUE(ensure_visibility_buffer(scene, 13, 5).ok());
    const auto* second = identity_texture(scene);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->size(), (gpu::Extent3D{13, 5, 1}));

    // An accounting text that does not compile fails and keeps the old buffer.
    auto broken = ensure_visibility_buffer(scene, 7, 3, "fn cs_main( {");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(identity_texture(scene), second);
    EXPECT_EQ(scene.visibility.buffer->width, 13u);

    // A pipeline the device refuses is a degradation; the buffer is stored.
    clear_degradations();
    ASSERT_TRUE(ensure_visibility_buffer(scene, 7, 3, kMismatchedAccounting).ok());
    ASSERT_NE(identity_texture(scene), second);
    EXPECT_EQ(scene.visibility.buffer->width, 7u);
    EXPECT_EQ(scene.visibility.buffer->height, 3u);
    EXPECT_FALSE(scene.visibility.buffer->stats_pipeline.has_value());
    const auto recorded = degradations_snapshot();
    const auto refusal = std::find_if(recorded.begin(), recorded.end(), [](const Degradation& d) {
        return d.kind == "validation_error" && d.name == "terrain.visibility.stats.pipeline";
    });
    EXPECT_NE(refusal, recorded.end());
}

// Stages the statistics of the scene's buffer into a fresh encoder and
// submits it, then finishes the frame.
Result<terrain::frame_counters::VisibilityStats> stage_and_finish(TerrainScene& scene) {
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "test.visibility.stats");
    gpu::clear_buffer(encoder, scene.vt.frame_counters->buffer());
    QV_TRY(stage_visibility_stats(scene, encoder));
    auto commands = gpu::finish_commands(scene.device(), encoder);
    if (!commands) return unexpected(std::move(commands).error());
    gpu::submit(scene.queue(), {&*commands});
    return finish_visibility_frame(scene);
}

TEST_P(VisibilityBufferTest, CountsEveryPixelOfAnOddWidthAndPublishesZerosWithoutAStagedCount) {
    VISIBILITY_BENCH_OR_SKIP(b);
    TerrainScene& scene = *b->scene;
    scene.visibility.buffer.reset();

    // Without a buffer: nothing to stage, and finishing publishes zeros.
    terrain::frame_counters::VisibilityStats leftover{.visible_pixels = 9, .material_invocations = 9};
    terrain::frame_counters::publish_stats(leftover);
    const gpu::CommandEncoder unused = gpu::create_command_encoder(scene.device(), "test.visibility.unused");
    auto refused = stage_visibility_stats(scene, unused);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "terrain visibility buffer not initialized");
    auto none = finish_visibility_frame(scene);
    ASSERT_TRUE(none.ok()) << none.error().full_text();
    EXPECT_EQ(*none, terrain::frame_counters::VisibilityStats{});
    EXPECT_EQ(terrain::frame_counters::last_visibility_stats(), terrain::frame_counters::VisibilityStats{});

    // A fresh 13 x 5 buffer holds no identity: 65 background pixels. With
    // 8 x 8 workgroups, 13 columns need two of them across; one would
    // count only 40.
    ASSERT_TRUE(ensure_visibility_buffer(scene, 13, 5).ok());
    auto counted = stage_and_finish(scene);
    ASSERT_TRUE(counted.ok()) << counted.error().full_text();
    EXPECT_EQ(*counted, (terrain::frame_counters::VisibilityStats{.background_pixels = 65}));
    EXPECT_EQ(terrain::frame_counters::last_visibility_stats(), *counted);
    EXPECT_FALSE(scene.visibility.buffer->staged);

    // Read once: a second finish has nothing staged and publishes zeros.
    terrain::frame_counters::publish_stats(leftover);
    auto again = finish_visibility_frame(scene);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, terrain::frame_counters::VisibilityStats{});
    EXPECT_EQ(terrain::frame_counters::last_visibility_stats(), terrain::frame_counters::VisibilityStats{});
}

// What each visibility pass needs is checked before it records anything.
TEST_P(VisibilityBufferTest, EachPassRefusesWhatItLacksBeforeRecording) {
    VISIBILITY_BENCH_OR_SKIP(b);
    TerrainScene& scene = *b->scene;
    // A clipmap frame leaves the scene with clipmap geometry, both
    // visibility pipelines and a buffer.
    auto frame = testing::render_terrain_frame_rgba(
        *b, [] {
            auto p = testing::terrain_hill_params(32, 24);
            p.camera_mode = "clipmap:zup";
            p.decoded.shadows.enabled = false;
            p.shading = "visibility";
            return p;
        }(),
        testing::terrain_hill_heights(16), 16);
    ASSERT_TRUE(frame.ok()) << frame.error().full_text();
    ASSERT_TRUE(scene.visibility.buffer.has_value());

    struct Case {
        const char* what;
        std::function<void()> take;     // takes something away
        std::function<void()> restore;  // puts it back
        const char* write_error;        // none: this pass is not asked
        const char* resolve_error;      // none: this pass is not asked
    };
    std::optional<TerrainGeometryProvider> provider;
    std::optional<gpu::RenderPipeline> write;
    std::uint32_t samples = 4;
    std::optional<TerrainVisibilityBuffer> buffer;
    const Case cases[] = {
        {"no geometry", [&] { provider.swap(scene.geometry_provider); },
         [&] { provider.swap(scene.geometry_provider); },
         "terrain geometry provider not prepared for this frame", nullptr},
        // A multisampled count has no write pipeline, and without it the
        // resolve refuses too.
        {"no visibility pipelines",
         [&] {
             write.swap(scene.pipeline_cache.visibility_write);
             std::swap(samples, scene.pipeline_cache.sample_count);
         },
         [&] {
             write.swap(scene.pipeline_cache.visibility_write);
             std::swap(samples, scene.pipeline_cache.sample_count);
         },
         "visibility write pipeline not initialized", "visibility resolve pipeline not initialized"},
        {"no buffer", [&] { buffer.swap(scene.visibility.buffer); }, [&] { buffer.swap(scene.visibility.buffer); },
         "terrain visibility buffer not initialized", "terrain visibility buffer not initialized"},
    };
    const RenderTargets targets;
    const gpu::BindGroup group;
    for (const Case& c : cases) {
        c.take();
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "test.visibility.refusals");
        // Each pass only where it must refuse: with what it needs it would
        // record into these empty targets.
        std::optional<Result<std::uint32_t>> written;
        std::optional<Result<void>> resolved;
        if (c.write_error) written = encode_visibility_draw_pass(scene, encoder, targets, group, false, false, {});
        if (c.resolve_error) resolved = encode_visibility_resolve_pass(scene, encoder, targets, {}, kEveryTerrainPath, false, {});
        c.restore();
        if (written) {
            ASSERT_FALSE(written->ok()) << c.what;
            EXPECT_EQ(written->error().message(), c.write_error) << c.what;
        }
        if (resolved) {
            ASSERT_FALSE(resolved->ok()) << c.what;
            EXPECT_EQ(resolved->error().message(), c.resolve_error) << c.what;
        }
        // Nothing was recorded: the encoder finishes empty and clean.
        EXPECT_TRUE(gpu::finish_commands(scene.device(), encoder).ok()) << c.what;
    }
}

// ---- Whole frames ----------------------------------------------------------------

constexpr std::uint32_t kWidth = 96, kHeight = 64, kField = 64;

terrain::params::TerrainParams clipmap_view(const char* shading) {
    auto params = testing::terrain_hill_params(kWidth, kHeight);
    params.camera_mode = "clipmap:zup";
    // No sun shadows: their clipmap casters would stay on the shared scene.
    params.decoded.shadows.enabled = false;
    params.culling = "none";
    params.shading = shading;
    return params;
}

std::vector<std::array<std::uint32_t, 2>> every_pixel(std::uint32_t w, std::uint32_t h) {
    std::vector<std::array<std::uint32_t, 2>> pixels;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) pixels.push_back({x, y});
    return pixels;
}

bool has_degradation(std::string_view name) {
    const auto recorded = degradations_snapshot();
    return std::any_of(recorded.begin(), recorded.end(), [&](const Degradation& d) { return d.name == name; });
}

// The hill seen through the visibility buffer is the hill shaded forward:
// the same pixels are terrain, and every terrain pixel is shaded once.
TEST_P(VisibilityBufferTest, VisibilityShadingShowsWhatForwardShadingShowsAndShadesEachPixelOnce) {
    VISIBILITY_BENCH_OR_SKIP(b);
    const auto heights = testing::terrain_hill_heights(kField);
    clear_degradations();
    terrain::frame_counters::VisibilityStats none;
    terrain::frame_counters::publish_stats(none);
    auto visible = testing::render_terrain_frame_rgba(*b, clipmap_view("visibility"), heights, kField);
    ASSERT_TRUE(visible.ok()) << visible.error().full_text();
    const terrain::frame_counters::VisibilityStats visibility_stats = terrain::frame_counters::last_visibility_stats();
    // It resolved with the variant of its own paths; the program with every
    // path, which no frame reaches, was never compiled for it.
    EXPECT_FALSE(b->scene->pipeline_cache.visibility_resolve_variants.empty());
    EXPECT_FALSE(b->scene->pipeline_cache.visibility_resolve_variants.contains(kEveryTerrainPath));
    auto picks = pick_visibility_pixels(*b->scene, every_pixel(kWidth, kHeight));
    ASSERT_TRUE(picks.ok()) << picks.error().full_text();

    auto forward = testing::render_terrain_frame_rgba(*b, clipmap_view("forward"), heights, kField);
    ASSERT_TRUE(forward.ok()) << forward.error().full_text();
    const terrain::frame_counters::VisibilityStats forward_stats = terrain::frame_counters::last_visibility_stats();
    // A forward frame writes no identities: nothing to pick.
    auto stale = pick_visibility_pixels(*b->scene, every_pixel(1, 1));
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.error().message(), "no completed visibility render is available");

    EXPECT_FALSE(has_degradation("terrain_visibility_buffer"));
    for (const Degradation& d : degradations_snapshot()) EXPECT_NE(d.kind, "validation_error") << d.name;
    testing::save_terrain_test_png("visibility_hill_forward.png", forward->rgba, kWidth, kHeight);
    testing::save_terrain_test_png("visibility_hill_visibility.png", visible->rgba, kWidth, kHeight);

    // Terrain where the forward frame shows terrain, the clear colour
    // elsewhere; terrain pixels within 2 levels per channel (the two
    // programs differ only in the pipeline constants that prune paths this
    // frame cannot reach), background pixels exactly equal.
    std::size_t terrain = 0, max_diff = 0;
    for (std::size_t i = 0; i < forward->rgba.size(); i += 4) {
        const bool forward_clear = testing::is_terrain_clear_colour(&forward->rgba[i]);
        ASSERT_EQ(forward_clear, testing::is_terrain_clear_colour(&visible->rgba[i])) << "pixel " << i / 4;
        if (forward_clear) {
            for (int c = 0; c < 4; ++c) ASSERT_EQ(forward->rgba[i + c], visible->rgba[i + c]) << "pixel " << i / 4;
            continue;
        }
        ++terrain;
        for (int c = 0; c < 3; ++c)
            max_diff = std::max<std::size_t>(max_diff, std::abs(int(forward->rgba[i + c]) - int(visible->rgba[i + c])));
    }
    std::printf("visibility vs forward: %zu terrain pixels, largest channel difference %zu\n", terrain, max_diff);
    EXPECT_GT(terrain, std::size_t(kWidth) * kHeight / 4);
    EXPECT_LT(terrain, std::size_t(kWidth) * kHeight);
    EXPECT_LE(max_diff, 2u);

    // Every terrain pixel holds an identity and every background pixel none.
    // The direct draw carries the first tile record (tile 0, bits 27 to 31
    // of the texel) at level 0 (bits 22 to 26), and numbers the triangles of
    // the base mesh from 0 in bits 0 to 21; picking returns the texel's two
    // 16-bit halves undivided.
    const auto& clipmap = std::get<ClipmapGeometry>(*b->scene->geometry_provider);
    std::uint32_t highest = 0;
    for (std::size_t i = 0; i < picks->size(); ++i) {
        const auto& pick = (*picks)[i];
        ASSERT_EQ(pick.has_value(), !testing::is_terrain_clear_colour(&visible->rgba[i * 4])) << "pixel " << i;
        if (!pick) continue;
        const std::uint32_t packed = pick->tile_id << 16 | pick->triangle_id;
        ASSERT_EQ(packed >> 22, 0u) << "pixel " << i;
        ASSERT_LT(packed, clipmap.base_index_count / 3) << "pixel " << i;
        highest = std::max(highest, packed);
    }
    std::printf("highest triangle picked: %u of %u\n", highest, clipmap.base_index_count / 3);
    // The identities as colours, for a look: one colour per triangle, black
    // for background.
    std::vector<std::uint8_t> ids(picks->size() * 4, 255);
    for (std::size_t i = 0; i < picks->size(); ++i) {
        const auto& pick = (*picks)[i];
        const std::uint32_t h = pick ? (pick->tile_id << 16 | pick->triangle_id) * 2654435761u : 0u;
        for (int c = 0; c < 3; ++c) ids[i * 4 + c] = pick ? std::uint8_t(64 + ((h >> (8 * c + 5)) & 191)) : 0;
    }
    testing::save_terrain_test_png("visibility_hill_identities.png", ids, kWidth, kHeight);

    // The count is the picture's: one material invocation per terrain
    // pixel, none of them forward.
    EXPECT_EQ(visibility_stats.visible_pixels, terrain);
    EXPECT_EQ(visibility_stats.visible_pixels + visibility_stats.background_pixels, kWidth * kHeight);
    EXPECT_EQ(visibility_stats.material_invocations, visibility_stats.visible_pixels);
    EXPECT_EQ(visibility_stats.forward_material_invocations, 0u);

    // The forward frame shaded every fragment it rasterised (at least one per
    // terrain pixel, more where triangles overlap), counted no visible pixel
    // (its identities cleared) and kept the visibility frame's feedback.
    EXPECT_GE(forward_stats.forward_material_invocations, terrain);
    EXPECT_EQ(forward_stats.material_invocations, forward_stats.forward_material_invocations);
    EXPECT_EQ(forward_stats.visible_pixels, 0u);
    EXPECT_EQ(forward_stats.background_pixels, kWidth * kHeight);
    EXPECT_EQ(forward_stats.visibility_feedback_records, visibility_stats.visibility_feedback_records);

    // A visibility frame after it counts its own pixels again and keeps the
    // forward frame's invocations beside them.
    auto again = testing::render_terrain_frame_rgba(*b, clipmap_view("visibility"), heights, kField);
    ASSERT_TRUE(again.ok()) << again.error().full_text();
    const terrain::frame_counters::VisibilityStats again_stats = terrain::frame_counters::last_visibility_stats();
    EXPECT_EQ(again_stats.visible_pixels, terrain);
    EXPECT_EQ(again_stats.material_invocations, terrain);
    EXPECT_EQ(again_stats.forward_material_invocations, forward_stats.forward_material_invocations);
    EXPECT_EQ(again->rgba, visible->rgba);
}

// With frustum culling the clipmap is drawn from the GPU level-of-detail
// selection's indirect draws, tile record by tile record: both shadings
// still show the same picture, and each identity names a tile record and a
// level the selection can choose.
TEST_P(VisibilityBufferTest, IndirectDrawsShadeThePictureForwardShadingShows) {
    VISIBILITY_BENCH_OR_SKIP(b);
    const auto heights = testing::terrain_hill_heights(kField);
    auto forward_view = clipmap_view("forward"), visibility_view = clipmap_view("visibility");
    forward_view.culling = visibility_view.culling = "frustum";
    auto forward = testing::render_terrain_frame_rgba(*b, forward_view, heights, kField);
    ASSERT_TRUE(forward.ok()) << forward.error().full_text();
    auto visible = testing::render_terrain_frame_rgba(*b, visibility_view, heights, kField);
    ASSERT_TRUE(visible.ok()) << visible.error().full_text();
    const terrain::frame_counters::VisibilityStats stats = terrain::frame_counters::last_visibility_stats();
    testing::save_terrain_test_png("visibility_hill_indirect.png", visible->rgba, kWidth, kHeight);
    auto picks = pick_visibility_pixels(*b->scene, every_pixel(kWidth, kHeight));
    ASSERT_TRUE(picks.ok()) << picks.error().full_text();

    const auto& clipmap = std::get<ClipmapGeometry>(*b->scene->geometry_provider);
    std::size_t terrain = 0, max_diff = 0;
    std::set<std::uint32_t> tiles_seen;
    for (std::size_t i = 0; i < picks->size(); ++i) {
        const bool clear = testing::is_terrain_clear_colour(&visible->rgba[i * 4]);
        ASSERT_EQ(clear, testing::is_terrain_clear_colour(&forward->rgba[i * 4])) << "pixel " << i;
        ASSERT_EQ((*picks)[i].has_value(), !clear) << "pixel " << i;
        if (clear) continue;
        ++terrain;
        for (int c = 0; c < 3; ++c)
            max_diff = std::max<std::size_t>(
                max_diff, std::abs(int(forward->rgba[i * 4 + c]) - int(visible->rgba[i * 4 + c])));
        const std::uint32_t packed = (*picks)[i]->tile_id << 16 | (*picks)[i]->triangle_id;
        ASSERT_LE(packed >> 27, clipmap.tiles.size()) << "pixel " << i;
        ASSERT_LT((packed >> 22) & 31u, clipmap.variant_count) << "pixel " << i;
        tiles_seen.insert(packed >> 27);
    }
    // The draws came tile by tile: the centre block and rings around it.
    std::printf("tiles seen: %zu\n", tiles_seen.size());
    EXPECT_GT(tiles_seen.size(), 1u);
    std::printf("indirect draws, visibility vs forward: %zu terrain pixels, largest channel difference %zu\n",
                terrain, max_diff);
    EXPECT_GT(terrain, std::size_t(kWidth) * kHeight / 4);
    EXPECT_LE(max_diff, 2u);
    EXPECT_EQ(stats.visible_pixels, terrain);
    EXPECT_EQ(stats.material_invocations, terrain);
}

// The image of raw height `raw` at terrain coordinate `uv`.
std::array<double, 2> pixel_of(const terrain::params::TerrainParams& params, std::array<double, 2> uv, double raw) {
    const auto p = terrain::params::project_point(params, {uv[0], uv[1], raw, 0.0},
                                                 terrain::params::projection_matrices(params));
    EXPECT_TRUE(p.has_value());
    return p ? std::array<double, 2>{p->x, p->y} : std::array<double, 2>{-1e9, -1e9};
}

// Signed distance in pixels of `point` inside triangle abc (negative outside).
double inside_triangle(const std::array<std::array<double, 2>, 3>& t, std::array<double, 2> point) {
    const double area = (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[2][0] - t[0][0]) * (t[1][1] - t[0][1]);
    const double sign = area > 0.0 ? 1.0 : -1.0;
    double distance = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto& a = t[i];
        const auto& c = t[(i + 1) % 3];
        const double ex = c[0] - a[0], ey = c[1] - a[1];
        distance = std::min(distance, sign * (ex * (point[1] - a[1]) - ey * (point[0] - a[0])) / std::hypot(ex, ey));
    }
    return distance;
}

// A flat plane seen from the south: a pick at a pixel names the base-mesh
// triangle whose projection covers that pixel's centre (the direct draw
// carries the first tile record at level 0), and a pick where the camera
// sees past the terrain's edge names nothing.
TEST_P(VisibilityBufferTest, APickNamesTheTriangleUnderThePixel) {
    VISIBILITY_BENCH_OR_SKIP(b);
    const double raw = 0.5;
    const std::vector<float> plane(std::size_t(kField) * kField, float(raw));
    const auto params = clipmap_view("visibility");
    auto frame = testing::render_terrain_frame_rgba(*b, params, plane, kField);
    ASSERT_TRUE(frame.ok()) << frame.error().full_text();
    testing::save_terrain_test_png("visibility_plane.png", frame->rgba, kWidth, kHeight);
    const auto& clipmap = std::get<ClipmapGeometry>(*b->scene->geometry_provider);
    const std::uint32_t base_triangles = clipmap.base_index_count / 3;

    // Points of the plane from its centre out to its outer rings, and the
    // top-left corner, which lies beyond the far edge of the terrain square.
    const std::array<std::array<double, 2>, 5> on_plane{
        {{0.5, 0.5}, {0.3, 0.62}, {0.15, 0.2}, {0.85, 0.4}, {0.55, 0.93}}};
    const auto far_edge = pixel_of(params, {0.0, 1.0}, raw);
    ASSERT_GT(far_edge[1], 1.0) << "the far edge must be below the top row";
    std::vector<std::array<std::uint32_t, 2>> pixels;
    for (const auto& uv : on_plane) {
        const auto at = pixel_of(params, uv, raw);
        ASSERT_TRUE(at[0] >= 0.0 && at[0] < kWidth && at[1] >= 0.0 && at[1] < kHeight) << uv[0] << ", " << uv[1];
        pixels.push_back({std::uint32_t(at[0]), std::uint32_t(at[1])});
    }
    pixels.push_back({0, 0});
    auto picks = pick_visibility_pixels(*b->scene, pixels);
    ASSERT_TRUE(picks.ok()) << picks.error().full_text();
    ASSERT_EQ(picks->size(), pixels.size());
    EXPECT_FALSE(picks->back().has_value());
    EXPECT_TRUE(testing::is_terrain_clear_colour(&frame->rgba[0]));

    const float span = params.terrain_span;
    for (std::size_t i = 0; i < on_plane.size(); ++i) {
        ASSERT_TRUE((*picks)[i].has_value()) << "pick " << i;
        // The texel keeps the tile record in bits 27 to 31, the level in
        // bits 22 to 26 and the draw's triangle in bits 0 to 21; picking
        // returns its two halves undivided.
        const render::picking::VisibilityIdentity id = *(*picks)[i];
        const std::uint32_t packed = id.tile_id << 16 | id.triangle_id;
        EXPECT_EQ(packed >> 27, 0u) << "pick " << i;
        EXPECT_EQ((packed >> 22) & 31u, 0u) << "pick " << i;
        const std::uint32_t triangle = packed & 0x3FFFFFu;
        ASSERT_LT(triangle, base_triangles) << "pick " << i;
        std::array<std::array<double, 2>, 3> screen{};
        for (int k = 0; k < 3; ++k) {
            const auto& v = clipmap.mesh.vertices[clipmap.mesh.indices[std::size_t(triangle) * 3 + k]];
            screen[k] = pixel_of(params, {v.position[0] / span + 0.5, v.position[1] / span + 0.5}, raw);
        }
        const std::array<double, 2> centre_of_pixel{pixels[i][0] + 0.5, pixels[i][1] + 0.5};
        // Rasterisation snaps corners to 1/256 px: a centre on an edge may
        // go either way.
        EXPECT_GE(inside_triangle(screen, centre_of_pixel), -0.01) << "pick " << i << " triangle " << triangle;
    }
    // Outside the texture, before any readback; an empty list needs no GPU.
    auto outside = pick_visibility_pixels(*b->scene, std::vector<std::array<std::uint32_t, 2>>{{kWidth, 0}});
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().message(), "visibility pick coordinate is outside the texture");
    auto empty = pick_visibility_pixels(*b->scene, {});
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

// A camera that sees no terrain renders an empty frame: every pixel is
// background, and the count says so.
TEST_P(VisibilityBufferTest, ACameraLookingAwayGivesAnEmptyFrame) {
    VISIBILITY_BENCH_OR_SKIP(b);
    auto params = clipmap_view("visibility");
    // The camera stands 48 units north of the terrain, south of its target
    // and looking north, away from the terrain behind it.
    params.cam_target = {0.0f, 50.0f, 0.0f};
    auto frame = testing::render_terrain_frame_rgba(*b, params, testing::terrain_hill_heights(kField), kField);
    ASSERT_TRUE(frame.ok()) << frame.error().full_text();
    testing::save_terrain_test_png("visibility_looking_away.png", frame->rgba, kWidth, kHeight);
    for (std::size_t i = 0; i < frame->rgba.size(); i += 4)
        ASSERT_TRUE(testing::is_terrain_clear_colour(&frame->rgba[i])) << "pixel " << i / 4;
    const terrain::frame_counters::VisibilityStats stats = terrain::frame_counters::last_visibility_stats();
    EXPECT_EQ(stats.visible_pixels, 0u);
    EXPECT_EQ(stats.background_pixels, kWidth * kHeight);
    EXPECT_EQ(stats.material_invocations, 0u);
}

// Where the visibility buffer cannot be used the frame says so and shades
// forward, counting nothing.
TEST_P(VisibilityBufferTest, FramesThatCannotUseTheBufferShadeForwardAndPublishZeros) {
    VISIBILITY_BENCH_OR_SKIP(b);
    struct Case {
        const char* what;
        const char* mode;
        std::uint32_t samples;
    };
    const Case cases[] = {{"mesh geometry", "mesh:zup", 1}, {"four samples", "clipmap:zup", 4}};
    const auto heights = testing::terrain_hill_heights(kField);
    for (const Case& c : cases) {
        auto params = clipmap_view("visibility");
        params.camera_mode = c.mode;
        params.msaa_samples = c.samples;
        terrain::frame_counters::VisibilityStats leftover{.visible_pixels = 9, .material_invocations = 9};
        terrain::frame_counters::publish_stats(leftover);
        clear_degradations();
        auto frame = testing::render_terrain_frame_rgba(*b, params, heights, kField);
        ASSERT_TRUE(frame.ok()) << c.what << ": " << frame.error().full_text();
        EXPECT_TRUE(has_degradation("terrain_visibility_buffer")) << c.what;
        EXPECT_EQ(terrain::frame_counters::last_visibility_stats(), terrain::frame_counters::VisibilityStats{}) << c.what;
        std::size_t terrain = 0;
        for (std::size_t i = 0; i < frame->rgba.size(); i += 4) terrain += !testing::is_terrain_clear_colour(&frame->rgba[i]);
        EXPECT_GT(terrain, std::size_t(kWidth) * kHeight / 4) << c.what;
    }
}

// A device that does not number primitives cannot write identities: its
// clipmap frames asked for visibility shading say so and shade forward,
// still counting their forward shading.
TEST_P(VisibilityBufferTest, ADeviceWithoutPrimitiveIndicesShadesForward) {
    VISIBILITY_BENCH_OR_SKIP(shared);
    // A device of its own, on an adapter of its own, with every feature the
    // adapter offers but primitive indices.
    auto instance = gpu::create_instance({gpu::BackendSet::of(GetParam()), {}});
    ASSERT_TRUE(instance.ok());
    auto adapters = gpu::enumerate_adapters(*instance, gpu::BackendSet::of(GetParam()));
    ASSERT_TRUE(adapters.ok() && !adapters->empty());
    const gpu::Adapter& adapter = adapters->front();
    const FeatureSet offered = gpu::optional_features_in(gpu::adapter_features(adapter));
    FeatureSet wanted;
    for (const OptionalFeatureInfo& info : optional_feature_table())
        if (offered.contains(info.feature) && info.feature != OptionalFeature::ShaderPrimitiveIndex)
            wanted.insert(info.feature);
    gpu::DeviceOptions options;
    options.label = "terrain test device without primitive indices";
    options.required_features = gpu::requestable_features(wanted);
    options.required_limits = *gpu::adapter_limits(adapter);
    auto device = gpu::request_device(adapter, options);
    ASSERT_TRUE(device.ok()) << device.error().full_text();
    ASSERT_FALSE(device_has_primitive_index(device->device()));
    {
        auto scene = TerrainScene::create(device->device(), device->queue(), adapter);
        ASSERT_TRUE(scene.ok()) << scene.error().full_text();
        // The shared scene's maps, restored on this device.
        auto maps = testing::small_ibl_maps(**scene);
        ASSERT_TRUE(maps.ok()) << maps.error().full_text();
        auto ibl = terrain_ibl_bind_group(**scene, *maps, 0.3f, 0.0f);
        ASSERT_TRUE(ibl.ok());
        FrameBench own{scene->get(), &ibl->group};

        clear_degradations();
        auto frame = testing::render_terrain_frame_rgba(own, clipmap_view("visibility"),
                                                        testing::terrain_hill_heights(kField), kField);
        ASSERT_TRUE(frame.ok()) << frame.error().full_text();
        EXPECT_TRUE(has_degradation("terrain_visibility_buffer"));
        for (const Degradation& d : degradations_snapshot()) EXPECT_NE(d.kind, "validation_error") << d.name;
        EXPECT_FALSE((*scene)->pipeline_cache.visibility_write.has_value());
        testing::save_terrain_test_png("visibility_without_primitive_index.png", frame->rgba, kWidth, kHeight);
        std::size_t terrain = 0;
        for (std::size_t i = 0; i < frame->rgba.size(); i += 4) terrain += !testing::is_terrain_clear_colour(&frame->rgba[i]);
        EXPECT_GT(terrain, std::size_t(kWidth) * kHeight / 4);
        const terrain::frame_counters::VisibilityStats stats = terrain::frame_counters::last_visibility_stats();
        // The picture forward shading draws on the binary's own device.
        auto forward = testing::render_terrain_frame_rgba(*shared, clipmap_view("forward"),
                                                          testing::terrain_hill_heights(kField), kField);
        ASSERT_TRUE(forward.ok()) << forward.error().full_text();
        EXPECT_EQ(frame->rgba, forward->rgba);
        EXPECT_GE(stats.forward_material_invocations, terrain);
        EXPECT_EQ(stats.visible_pixels, 0u);
        EXPECT_EQ(stats.background_pixels, kWidth * kHeight);
        auto pick = pick_visibility_pixels(**scene, every_pixel(1, 1));
        ASSERT_FALSE(pick.ok());
        EXPECT_EQ(pick.error().message(), "no completed visibility render is available");
    }
}

QV_GPU_TEST_ON_BACKENDS(VisibilityBufferTest);

}  // namespace
}  // namespace qv::terrain::renderer
