// The shadow casters' depth depends on the light and the heights, not on the
// camera: a frame whose casters the atlas already holds draws none and shows
// the picture a fresh draw gives, and a frame with another light or other
// heights draws them again. Clipmap casters are kept while the same clipmap
// build casts them; another build draws its own. The first clipmap frame of
// a scene warms its caster up without changing its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/backend.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"
#include "terrain_frame_render.hpp"
#include "terrain/height_streaming/gpu/height_runtime.hpp"
#include "terrain/renderer/passes/shadow/caster_warm_up.hpp"
#include "terrain/renderer/passes/shadow/shadow_resources.hpp"
#include "terrain/renderer/passes/shadow/shadow_setup.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {
namespace {

using namespace testing;

class ShadowCasterReuseTest : public ::testing::TestWithParam<Backend> {
protected:
    // The scene goes back to holding no geometry: a clipmap these frames
    // prepared would otherwise cast the next test's shadows.
    void TearDown() override {
        if (FrameBench* b = frame_bench(GetParam())) b->scene->geometry_provider.reset();
    }
};

terrain::params::TerrainParams lit_hill(float light_x) {
    terrain::params::TerrainParams p = terrain_hill_params(40, 28);
    p.decoded.shadows.enabled = true;
    p.decoded.shadows.resolution = 256;
    p.decoded.shadows.cascades = 2;
    p.decoded.shadows.technique = "Hard";
    const float len = std::sqrt(light_x * light_x + 0.16f);
    p.decoded.light.direction = {light_x / len, 0.0f, 0.4f / len};
    return p;
}

// The atlas's first layer cleared to the nearest depth (everything in
// shadow) behind the shadow state's back.
void darken_first_layer(TerrainScene& scene) {
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "darken shadow layer");
    {
        gpu::RenderPass pass = gpu::begin_render_pass(
            encoder, {.label = "darken shadow layer",
                      .depth = gpu::DepthAttachment{.view = scene.shadow.csm->cascade_views().at(0), .depth_clear = 0.0f}});
        pass.end();
    }
    auto commands = gpu::finish_commands(scene.device(), encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().display();
    gpu::submit(scene.queue(), {&*commands});
}

TEST_P(ShadowCasterReuseTest, FramesKeepTheCastersTheAtlasHoldsAndDrawNewOnes) {
    FrameBench* b = frame_bench(GetParam());
    if (!b) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    TerrainScene& scene = *b->scene;
    const std::uint32_t n = 32;
    const std::vector<float> heights = terrain_hill_heights(n);
    std::vector<float> taller = heights;
    for (float& h : taller) h = std::min(1.0f, h * 1.5f);
    const auto render = [&](const terrain::params::TerrainParams& p, const std::vector<float>& h) {
        auto frame = render_terrain_frame_rgba(*b, p, h, n);
        EXPECT_TRUE(frame.ok()) << frame.error().full_text();
        return frame.ok() ? frame->rgba : std::vector<std::uint8_t>{};
    };
    const auto fresh = [&](const terrain::params::TerrainParams& p, const std::vector<float>& h) {
        scene.shadow.drawn_caster_inputs.reset();
        return render(p, h);
    };
    const terrain::params::TerrainParams east = lit_hill(1.0f), west = lit_hill(-1.0f);

    const std::vector<std::uint8_t> first = fresh(east, heights);
    save_terrain_test_png("shadow_caster_reuse_east.png", first, 40, 28);
    ASSERT_TRUE(scene.shadow.drawn_caster_inputs.has_value()) << "a submitted frame names its casters";
    const std::vector<std::uint8_t> kept = render(east, heights);
    EXPECT_EQ(kept, first);

    // Kept, not drawn again: a layer changed behind the state's back shows.
    darken_first_layer(scene);
    if (HasFatalFailure()) return;
    EXPECT_NE(render(east, heights), first);

    // Another light and other heights draw their casters again.
    const std::vector<std::uint8_t> other_light = render(west, heights);
    save_terrain_test_png("shadow_caster_reuse_west.png", other_light, 40, 28);
    EXPECT_EQ(other_light, fresh(west, heights));
    EXPECT_NE(other_light, first);
    const std::vector<std::uint8_t> other_heights = render(west, taller);
    EXPECT_EQ(other_heights, fresh(west, taller));
    EXPECT_NE(other_heights, other_light);
    EXPECT_EQ(render(east, heights), first);

    // Heights edited in place under the same data revision are drawn anew,
    // and so are their casters.
    terrain::params::TerrainParams revised = west;
    revised.terrain_data_revision = 7;
    const std::vector<std::uint8_t> revised_first = render(revised, heights);
    EXPECT_EQ(revised_first, fresh(revised, heights));
    const std::vector<std::uint8_t> edited = render(revised, taller);
    EXPECT_EQ(edited, fresh(revised, taller));
    EXPECT_NE(edited, revised_first);
}

TEST_P(ShadowCasterReuseTest, ClipmapCastersAreKeptWhileTheSameClipmapCastsThem) {
    FrameBench* b = frame_bench(GetParam());
    if (!b) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    TerrainScene& scene = *b->scene;
    const std::uint32_t n = 32;
    const std::vector<float> heights = terrain_hill_heights(n);
    const auto render = [&](const terrain::params::TerrainParams& p) {
        auto frame = render_terrain_frame_rgba(*b, p, heights, n);
        EXPECT_TRUE(frame.ok()) << frame.error().full_text();
        return frame.ok() ? frame->rgba : std::vector<std::uint8_t>{};
    };
    const auto fresh = [&](const terrain::params::TerrainParams& p) {
        scene.shadow.drawn_caster_inputs.reset();
        return render(p);
    };
    const auto in_mode = [](const char* mode) {
        terrain::params::TerrainParams p = lit_hill(1.0f);
        p.camera_mode = mode;
        return p;
    };
    const terrain::params::TerrainParams clipmap = in_mode("clipmap:zup");

    const std::vector<std::uint8_t> first = fresh(clipmap);
    save_terrain_test_png("shadow_caster_reuse_clipmap.png", first, 40, 28);
    ASSERT_TRUE(scene.shadow.drawn_caster_inputs.has_value()) << "clipmap casters are named too";
    EXPECT_EQ(render(clipmap), first);
    darken_first_layer(scene);
    if (HasFatalFailure()) return;
    EXPECT_NE(render(clipmap), first) << "the casters were kept, not drawn again";

    // Geometry of another shape draws its own casters over a layer changed
    // behind the state's back, and the clipmap built again after it shows
    // its own shadows again.
    struct Case {
        const char* name;
        terrain::params::TerrainParams params;
    };
    const Case others[] = {
        {"a clipmap of other rings", in_mode("clipmap:3:32:32:zup")},
        {"the mesh grid", in_mode("mesh:zup")},
    };
    for (const Case& c : others) {
        SCOPED_TRACE(c.name);
        darken_first_layer(scene);
        if (HasFatalFailure()) return;
        const std::vector<std::uint8_t> other = render(c.params);
        EXPECT_EQ(other, fresh(c.params));
        EXPECT_EQ(render(clipmap), first);
    }
}

// Every streamed tile reads as one flat, fully covered height.
class FlatTileReader final : public geo::height_tiles::HeightReader {
public:
    Result<std::vector<float>> read_result(const geo::height_tiles::WorldBounds&, const geo::height_tiles::TileId&,
                                           std::uint32_t columns, std::uint32_t rows, float, float) const override {
        return std::vector<float>(std::size_t{columns} * rows, 0.25f);
    }
};

std::unique_ptr<terrain::height_streaming::HeightVtFamilyRuntime> flat_streaming(TerrainScene& scene) {
    terrain::height_streaming::HeightStreamingConfig config;
    config.ring_count = 1;
    config.ring_resolution = 4;
    config.terrain_extent_m = 2.0f;
    config.lod = 2;
    config.tile_resolution = 8;
    config.max_in_flight = 8;
    config.pool_size = 1;
    auto runtime = terrain::height_streaming::HeightVtFamilyRuntime::create(scene.device(), scene.queue(),
                                                                   scene.allocation_owner(), config,
                                                                   std::make_shared<FlatTileReader>());
    EXPECT_TRUE(runtime.ok()) << runtime.error().full_text();
    return runtime.ok() ? std::move(runtime).value() : nullptr;
}

// Steps until the runtime has sent tiles to the GPU once more.
void upload_more_tiles(terrain::height_streaming::HeightVtFamilyRuntime& runtime) {
    const std::uint64_t before = runtime.page_table_updates();
    for (int i = 0; i < 40 && runtime.page_table_updates() == before; ++i) {
        auto step = runtime.stream_step({0.0f, 1.0f, 0.0f}, {}, 1);
        ASSERT_TRUE(step.ok()) << step.error().full_text();
        ASSERT_TRUE(runtime.wait_for_progress().ok());
    }
    ASSERT_NE(runtime.page_table_updates(), before) << "no tile reached the GPU";
}

// Streamed heights name their casters by the runtime and its uploads: the
// same runtime with no upload since names the same casters, new tiles or
// another runtime other ones, and heights whose source is not known name
// none.
TEST_P(ShadowCasterReuseTest, StreamedCastersAreNamedByTheRuntimeAndItsUploads) {
    FrameBench* b = frame_bench(GetParam());
    if (!b) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    TerrainScene& scene = *b->scene;
    auto first = flat_streaming(scene);
    auto second = flat_streaming(scene);
    ASSERT_TRUE(first && second);
    const terrain::params::TerrainParams params = lit_hill(1.0f);
    const ShadowPassUniforms block{};
    const auto inputs = [&](const terrain::height_streaming::HeightVtFamilyRuntime* runtime,
                            const terrain::params::CoreSettings& core = {}) {
        HeightPagingBinding pages;
        pages.runtime = const_cast<terrain::height_streaming::HeightVtFamilyRuntime*>(runtime);
        return shadow_caster_inputs(scene, block, 2, core, std::uint64_t{7}, &pages);
    };
    const auto before = inputs(first.get());
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(inputs(first.get()), before);
    EXPECT_NE(inputs(second.get()), before) << "another runtime";
    EXPECT_NE(shadow_caster_inputs(scene, block, 2, params, std::uint64_t{7}, nullptr), before)
        << "the frame's own heights";

    upload_more_tiles(*first);
    if (HasFatalFailure()) return;
    const auto after = inputs(first.get());
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(after, before) << "new tiles";
    EXPECT_EQ(inputs(first.get()), after);

    terrain::params::CoreSettings curve_table;
    curve_table.height_curve_mode = "lut";
    EXPECT_FALSE(inputs(first.get(), curve_table).has_value()) << "a height-curve table";
    EXPECT_FALSE(inputs(nullptr).has_value()) << "pages without their runtime";
    HeightPagingBinding pages;
    pages.runtime = first.get();
    EXPECT_FALSE(shadow_caster_inputs(scene, block, 2, params, std::nullopt, &pages).has_value())
        << "heights without an identity";
}

QV_GPU_TEST_ON_BACKENDS(ShadowCasterReuseTest);

// The clipmap caster's warm-up: on a device that compiles shaders at their
// first draw, the first clipmap frame in sun shadows draws once with its
// caster before it makes its inputs. The frame then holds the caster the
// shadow pass draws with, wants no second warm-up, and shows byte for byte
// the picture of the same frame on a scene that made its caster without one.
class CasterWarmUpTest : public ::testing::TestWithParam<Backend> {};

// The hill on a clipmap, lit from the east in hard sun shadows.
terrain::params::TerrainParams shadowed_clipmap_hill() {
    terrain::params::TerrainParams p = terrain_hill_params(40, 28);
    p.camera_mode = "clipmap:zup";
    p.decoded.shadows.enabled = true;
    p.decoded.shadows.resolution = 256;
    p.decoded.shadows.cascades = 2;
    p.decoded.shadows.technique = "Hard";
    const float len = std::sqrt(1.0f + 0.16f);
    p.decoded.light.direction = {1.0f / len, 0.0f, 0.4f / len};
    return p;
}

TEST_P(CasterWarmUpTest, TheFirstClipmapFrameInSunShadowsShowsThePictureOfOneWithoutAWarmUp) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    const TerrainScene& base = *shared->scene;
    const auto info = gpu::adapter_info(base.adapter());
    ASSERT_TRUE(info.ok());
    const std::uint32_t n = 32;
    const std::vector<float> heights = terrain_hill_heights(n);
    const terrain::params::TerrainParams params = shadowed_clipmap_hill();

    auto warmed = TerrainScene::create(base.device(), base.queue(), base.adapter());
    ASSERT_TRUE(warmed.ok()) << warmed.error().message();
    const bool software = info->device_type == gpu::DeviceType::Cpu;
    EXPECT_EQ(clipmap_caster_warm_up_helps(**warmed), software) << "a warm-up helps only where shaders compile at their first draw";
    FrameBench on_warmed{warmed->get(), shared->ibl};
    auto first = render_terrain_frame_rgba(on_warmed, params, heights, n);
    ASSERT_TRUE(first.ok()) << first.error().full_text();
    EXPECT_TRUE((*warmed)->shadow.clipmap_depth_pipeline.has_value());
    EXPECT_FALSE(clipmap_caster_warm_up_helps(**warmed)) << "a second frame would warm the caster up again";

    // The same frame on a scene whose caster was made before its first
    // frame: nothing to warm up.
    auto unwarmed = TerrainScene::create(base.device(), base.queue(), base.adapter());
    ASSERT_TRUE(unwarmed.ok()) << unwarmed.error().message();
    ASSERT_TRUE(clipmap_shadow_depth_pipeline(**unwarmed).ok());
    EXPECT_FALSE(clipmap_caster_warm_up_helps(**unwarmed));
    FrameBench on_unwarmed{unwarmed->get(), shared->ibl};
    auto without = render_terrain_frame_rgba(on_unwarmed, params, heights, n);
    ASSERT_TRUE(without.ok()) << without.error().full_text();
    EXPECT_EQ(first->rgba, without->rgba);
    // The warm-up itself, as the frame runs it, on a scene of its own: its
    // draw is recorded and submitted cleanly, and leaves the caster made.
    auto direct = TerrainScene::create(base.device(), base.queue(), base.adapter());
    ASSERT_TRUE(direct.ok()) << direct.error().message();
    auto warmed_up = warm_up_clipmap_caster(**direct, {n, n}, nullptr);
    ASSERT_TRUE(warmed_up.ok()) << warmed_up.error().full_text();
    EXPECT_TRUE((*direct)->shadow.clipmap_depth_pipeline.has_value());
    EXPECT_FALSE(clipmap_caster_warm_up_helps(**direct));
    save_terrain_test_png("caster_warm_up_first.png", first->rgba, 40, 28);
    save_terrain_test_png("caster_warm_up_without.png", without->rgba, 40, 28);
    // The hill stands in the middle of the picture, lit from the right: its
    // shadow lies on the ground to the left of its peak (rows 15 to 18),
    // darker than the lit ground as far to the right and than the ground
    // just above the shadow on the left.
    const auto luminance = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* px = &first->rgba[(std::size_t{y} * 40 + x) * 4];
        return 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
    };
    for (std::uint32_t y = 15; y <= 18; ++y) {
        for (std::uint32_t x = 9; x <= 16; ++x) EXPECT_LT(luminance(x, y), 80.0) << "not in shadow at " << x << ", " << y;
        for (std::uint32_t x = 28; x <= 30; ++x) EXPECT_GT(luminance(x, y), 120.0) << "not lit at " << x << ", " << y;
    }
    for (std::uint32_t x = 10; x <= 13; ++x) EXPECT_GT(luminance(x, 12), 120.0) << "not lit at " << x << ", 12";
}

QV_GPU_TEST_ON_BACKENDS(CasterWarmUpTest);

}  // namespace
}  // namespace qv::terrain::renderer
