// The terrain program's optional paths: which ones a frame's bound values
// can reach (decided from the very blocks the program reads), the switch
// names against the program's own override declarations, and frames that
// draw with the variant of their settings, each variant compiled once and
// the image the same as with every path kept.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "gpu/webgpu/object_cache.hpp"
#include "shaders/terrain_sources.hpp"
#include "support/gpu_fixture.hpp"
#include "terrain_frame_render.hpp"
#include "terrain/renderer/base/program_features.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain_renderer {
namespace {

using namespace testing;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(TerrainProgramFeatures, TheFogBlockReachesTheAtmosphereByDensityOrAerialPerspective) {
    struct Case {
        const char* name;
        float density, sky_on, aerial_on;
        bool reaches;
    };
    const Case cases[] = {
        {"nothing", 0.0f, 0.0f, 0.0f, false},
        {"negative density", -1.0f, 0.0f, 0.0f, false},
        {"density", 1e-6f, 0.0f, 0.0f, true},
        {"density not a number", kNaN, 0.0f, 0.0f, true},
        {"sky without aerial perspective", 0.0f, 1.0f, 0.0f, false},
        {"aerial perspective without the sky", 0.0f, 0.0f, 1.0f, false},
        {"sky with aerial perspective", 0.0f, 1.0f, 1.0f, true},
        {"switches at one half", 0.0f, 0.5f, 1.0f, false},
    };
    for (const Case& c : cases) {
        FogRecord fog{};
        fog[0] = c.density;
        fog[8] = c.sky_on;
        fog[10] = c.aerial_on;
        EXPECT_EQ(fog_block_reaches_atmosphere(fog), c.reaches) << c.name;
    }
    // The records the renderer writes: the scene's own, and the settings'.
    EXPECT_FALSE(fog_block_reaches_atmosphere(default_fog_record()));
    terrain_params::FogSettingsNative fog;
    terrain_params::SkySettingsNative sky;
    const math::Vec3 sun{0.0f, 0.0f, 1.0f};
    EXPECT_FALSE(fog_block_reaches_atmosphere(fog_record(fog, sky, sun, 0.0f, 1.0f, 1.0f, std::nullopt)));
    sky.enabled = true;
    EXPECT_TRUE(fog_block_reaches_atmosphere(fog_record(fog, sky, sun, 0.0f, 1.0f, 1.0f, std::nullopt)));
    sky.aerial_perspective = false;
    EXPECT_FALSE(fog_block_reaches_atmosphere(fog_record(fog, sky, sun, 0.0f, 1.0f, 1.0f, std::nullopt)));
    fog.density = 0.2f;
    EXPECT_TRUE(fog_block_reaches_atmosphere(fog_record(fog, sky, sun, 0.0f, 1.0f, 1.0f, std::nullopt)));
}

TEST(TerrainProgramFeatures, TheShadingBlockReachesParallaxByItsFlagBitAndScale) {
    struct Case {
        const char* name;
        float scale, flags;
        bool reaches;
    };
    const Case cases[] = {
        {"off", 0.04f, 0.0f, false},
        {"on", 0.04f, 1.0f, true},
        {"on with occlusion and shadow", 0.04f, 7.0f, true},
        {"occlusion only", 0.04f, 2.0f, false},
        {"rounds up to on", 0.04f, 0.5f, true},
        {"rounds down to off", 0.04f, 0.49f, false},
        {"no scale", 0.0f, 1.0f, false},
        {"negative scale", -1.0f, 1.0f, false},
        {"scale not a number", kNaN, 1.0f, true},
        {"flags not a number", 0.04f, kNaN, true},
        {"negative flags", 0.04f, -2.0f, true},
        {"flags past a word", 0.04f, 1e10f, true},
    };
    for (const Case& c : cases) {
        std::array<float, 44> shading{};
        shading[3] = c.scale;
        shading[7] = c.flags;
        EXPECT_EQ(shading_block_reaches_parallax(shading), c.reaches) << c.name;
    }
}

TEST(TerrainProgramFeatures, TheOverlayBlockReachesDebugViewsForAnyModeButZero) {
    const std::pair<float, bool> cases[] = {{0.0f, false}, {0.49f, false}, {-0.5f, false}, {0.5f, true},
                                            {1.0f, true},  {5.0f, true},   {-0.51f, true}, {kNaN, true}};
    for (const auto& [mode, reaches] : cases) {
        std::array<float, 32> overlay{};
        overlay[5] = mode;
        EXPECT_EQ(overlay_block_reaches_debug_views(overlay), reaches) << mode;
    }
}

TEST(TerrainProgramFeatures, EverySwitchIsAnOverrideOfTheProgramThatKeepsItsPathByDefault) {
    const std::string program = shaders::terrain_program();
    const std::regex declaration(R"(override (\w+): bool = (\w+);)");
    std::set<std::string> declared;
    for (auto it = std::sregex_iterator(program.begin(), program.end(), declaration); it != std::sregex_iterator();
         ++it) {
        declared.insert((*it)[1]);
        EXPECT_EQ((*it)[2], "true") << (*it)[1] << " must keep its path when a pipeline sets nothing";
    }
    std::set<std::string> switched;
    for (const auto& [name, on] : terrain_program_switches(kEveryTerrainPath)) {
        switched.insert(std::string(name));
        EXPECT_TRUE(on) << name;
    }
    EXPECT_EQ(switched.size(), kTerrainProgramSwitchCount);
    EXPECT_EQ(declared, switched);
    for (const auto& [name, on] : terrain_program_switches(kDefaultFrameTerrainPaths)) EXPECT_FALSE(on) << name;

    EXPECT_EQ(describe(kEveryTerrainPath), "shadows+atmosphere+probes+water+parallax+debug+pages+vt+textures");
    EXPECT_EQ(describe(kDefaultFrameTerrainPaths), "none");
    TerrainProgramFeatures two = kDefaultFrameTerrainPaths;
    two.shadows = two.water = true;
    EXPECT_EQ(describe(two), "shadows+water");
}

// Frames on a scene of their own (its pipeline cache starts with the one
// variant the scene builds), on the binary's shared device.
class TerrainProgramVariantFrameTest : public ::testing::TestWithParam<Backend> {};

TerrainProgramFeatures only(std::initializer_list<bool TerrainProgramFeatures::*> on) {
    TerrainProgramFeatures f = kDefaultFrameTerrainPaths;
    for (bool TerrainProgramFeatures::*member : on) f.*member = true;
    return f;
}

// Shadows on, with one small cascade instead of four 2048-texel ones: the
// variant depends only on the switch, and each frame of the default size
// costs about a second more on a software device.
void small_shadows(terrain_params::TerrainParams& p) {
    p.decoded.shadows.enabled = true;
    p.decoded.shadows.resolution = 256;
    p.decoded.shadows.cascades = 1;
}

TEST_P(TerrainProgramVariantFrameTest, EachFrameDrawsWithTheVariantOfItsSettingsCompiledOnce) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    const std::uint32_t n = 32;
    const std::vector<float> heights = terrain_hill_heights(n);
    std::vector<float> water(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) water[i] = heights[i] < 0.05f ? 1.0f : 0.0f;

    using TF = TerrainProgramFeatures;
    struct Case {
        const char* name;
        std::function<void(terrain_params::TerrainParams&)> set;
        bool water_mask;
        TerrainProgramFeatures expected;
    };
    const Case cases[] = {
        {"default settings", [](auto&) {}, false, kDefaultFrameTerrainPaths},
        {"shadows", [](auto& p) { small_shadows(p); }, false, only({&TF::shadows})},
        {"height fog", [](auto& p) { p.decoded.fog.density = 0.5f; }, false, only({&TF::atmosphere})},
        {"sky without aerial perspective",
         [](auto& p) {
             p.decoded.sky.enabled = true;
             p.decoded.sky.aerial_perspective = false;
         },
         false, kDefaultFrameTerrainPaths},
        {"sky with aerial perspective", [](auto& p) { p.decoded.sky.enabled = true; }, false,
         only({&TF::atmosphere})},
        {"parallax",
         [](auto& p) {
             p.decoded.pom.enabled = true;
             p.decoded.pom.scale = 0.05f;
             p.decoded.pom.min_steps = 4;
             p.decoded.pom.max_steps = 8;
         },
         false, only({&TF::parallax})},
        {"water mask", [](auto&) {}, true, only({&TF::water})},
        {"debug view", [](auto& p) { p.debug_mode = 1; }, false, only({&TF::debug_views})},
        {"shadows, sky and water",
         [](auto& p) {
             small_shadows(p);
             p.decoded.sky.enabled = true;
         },
         true, only({&TF::shadows, &TF::atmosphere, &TF::water})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto own = TerrainScene::create(shared->scene->device(), shared->scene->queue(), shared->scene->adapter());
        ASSERT_TRUE(own.ok()) << own.error().message();
        FrameBench bench{own->get(), shared->ibl};
        terrain_params::TerrainParams params = terrain_hill_params(24, 16);
        c.set(params);
        const std::vector<float>* mask = c.water_mask ? &water : nullptr;

        auto first = render_terrain_frame_rgba(bench, params, heights, n, mask);
        ASSERT_TRUE(first.ok()) << first.error().full_text();
        std::set<TerrainProgramFeatures> kept;
        for (const auto& [features, pipeline] : (*own)->pipeline_cache.main) kept.insert(features);
        EXPECT_EQ(kept, (std::set<TerrainProgramFeatures>{kDefaultFrameTerrainPaths, c.expected}))
            << "expected " << describe(c.expected);

        // The same frame again compiles nothing and draws the same picture.
        const gpu::CachedKindCounts before = gpu::object_cache_stats(bench.scene->device())[gpu::CachedKind::RenderPipeline];
        auto second = render_terrain_frame_rgba(bench, params, heights, n, mask);
        ASSERT_TRUE(second.ok()) << second.error().full_text();
        const gpu::CachedKindCounts after = gpu::object_cache_stats(bench.scene->device())[gpu::CachedKind::RenderPipeline];
        EXPECT_EQ(after.created, before.created);
        EXPECT_EQ(second->rgba, first->rgba);
    }
}

// Leaving paths out never changes a pixel: the same frames drawn with the
// program that keeps every path come out byte for byte the same.
TEST_P(TerrainProgramVariantFrameTest, AVariantDrawsTheSamePixelsAsEveryPath) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    const std::uint32_t n = 32;
    const std::vector<float> heights = terrain_hill_heights(n);
    terrain_params::TerrainParams params = terrain_hill_params(24, 16);
    params.decoded.shadows.enabled = true;

    auto own = TerrainScene::create(shared->scene->device(), shared->scene->queue(), shared->scene->adapter());
    ASSERT_TRUE(own.ok()) << own.error().message();
    FrameBench bench{own->get(), shared->ibl};
    auto trimmed = render_terrain_frame_rgba(bench, params, heights, n);
    ASSERT_TRUE(trimmed.ok()) << trimmed.error().full_text();
    save_terrain_test_png("program_variant_shadows.png", trimmed->rgba, 24, 16);

    // Every variant of this scene's cache replaced by the program with every
    // path: the next frame draws with it.
    {
        std::lock_guard lock((*own)->pipeline_mutex);
        auto every = (*own)->forward_pipeline_locked(kEveryTerrainPath, false);
        ASSERT_TRUE(every.ok()) << every.error().message();
        const gpu::RenderPipeline whole = **every;
        for (auto& [features, pipeline] : (*own)->pipeline_cache.main) pipeline = whole;
    }
    auto whole = render_terrain_frame_rgba(bench, params, heights, n);
    ASSERT_TRUE(whole.ok()) << whole.error().full_text();
    std::size_t covered = 0;
    for (std::size_t i = 0; i < whole->rgba.size(); i += 4) covered += is_terrain_clear_colour(&whole->rgba[i]) ? 0 : 1;
    EXPECT_GT(covered, whole->rgba.size() / 4 / 3) << "the hill covers a good part of the frame";
    EXPECT_EQ(trimmed->rgba, whole->rgba);
}

QV_GPU_TEST_ON_BACKENDS(TerrainProgramVariantFrameTest);

}  // namespace
}  // namespace qv::terrain_renderer
