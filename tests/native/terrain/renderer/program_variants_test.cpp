// The terrain program's optional paths: which ones a frame's bound values
// can reach (decided from the very blocks the program reads), the switch
// names against the program's own override declarations, and frames that
// draw with the variant of their settings, each variant compiled once and
// the image the same as with every path kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gpu/webgpu/object_cache.hpp"
#include "render/material/material_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "shaders/terrain_sources.hpp"
#include "support/gpu_fixture.hpp"
#include "terrain_frame_render.hpp"
#include "terrain/renderer/base/program_features.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/passes/forward/surface_deferred.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {
namespace {

// The forward programs a frame of `expected` leaves in a new scene: its own,
// and the default frame's where the scene compiled that one while it was
// built (a device that cannot shade through the surface samples).
std::set<TerrainProgramFeatures> with_built(const TerrainScene& scene, const TerrainProgramFeatures& expected) {
    std::set<TerrainProgramFeatures> out{expected};
    if (!device_holds_surface_samples(scene.device())) out.insert(kDefaultFrameTerrainPaths);
    return out;
}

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
    terrain::params::FogSettingsNative fog;
    terrain::params::SkySettingsNative sky;
    const foundation::math::Vec3 sun{0.0f, 0.0f, 1.0f};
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

TEST(TerrainProgramFeatures, TheCascadeBlockReachesShadowFiltersByTechniqueAndBlend) {
    struct Technique {
        std::uint32_t id;
        bool pcf, moments;
    };
    const Technique techniques[] = {{0, false, false}, {1, true, false}, {2, false, false}, {3, false, true},
                                    {4, false, true},  {5, false, true}, {6, true, false},  {99, true, false}};
    for (const Technique& t : techniques) {
        render::shadows::CsmUniforms block = render::shadows::CsmUniforms::defaults();
        block.technique = t.id;
        block.cascade_count = 1;
        const ShadowBlockPaths paths = shadow_block_paths(block, true);
        EXPECT_EQ(paths.pcf, t.pcf) << t.id;
        EXPECT_EQ(paths.moments, t.moments) << t.id;
        EXPECT_FALSE(paths.blend) << "one cascade blends with nothing";
    }

    struct Blend {
        const char* name;
        std::uint32_t cascades;
        float range;
        bool second_matrix_differs, layers_equal;
        bool blends;
    };
    const Blend blends[] = {
        {"one light frame, equal layers", 3, 0.1f, false, true, false},
        {"one light frame, layers not vouched for", 3, 0.1f, false, false, true},
        {"a cascade of its own", 3, 0.1f, true, true, true},
        {"no blend range", 3, 0.0f, true, false, false},
        {"blend range not a number", 3, kNaN, true, false, true},
        {"a count past four reads four", 9, 0.1f, true, true, true},
    };
    for (const Blend& c : blends) {
        render::shadows::CsmUniforms block = render::shadows::CsmUniforms::defaults();
        block.technique = 2;
        block.cascade_count = c.cascades;
        block.cascade_blend_range = c.range;
        for (std::uint32_t i = 0; i < 4; ++i) {
            block.cascades[i].far_distance = 10.0f * static_cast<float>(i + 1);
            block.cascades[i].light_view_proj = foundation::math::Mat4::identity();
        }
        if (c.second_matrix_differs) block.cascades[1].light_view_proj.at(0, 3) = 0.5f;
        EXPECT_EQ(shadow_block_paths(block, c.layers_equal).blend, c.blends) << c.name;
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

    EXPECT_EQ(describe(kEveryTerrainPath), "shadows+atmosphere+probes+water+parallax+debug+pages+vt+textures+pcf+moments+blend+counters");
    EXPECT_EQ(describe(kDefaultFrameTerrainPaths), "none");
    TerrainProgramFeatures two = kDefaultFrameTerrainPaths;
    two.shadows = two.water = true;
    EXPECT_EQ(describe(two), "shadows+water");
}

// Frames on a scene of their own (its pipeline cache starts with the one
// variant the scene builds), on the binary's shared device, shaded forward
// (the mesh grid's deferred shading keeps variants of its own:
// surface_deferred_test.cpp).
class TerrainProgramVariantFrameTest : public ::testing::TestWithParam<Backend> {};

TerrainProgramFeatures only(std::initializer_list<bool TerrainProgramFeatures::*> on) {
    TerrainProgramFeatures f = kDefaultFrameTerrainPaths;
    for (bool TerrainProgramFeatures::*member : on) f.*member = true;
    return f;
}

// Every variant of the scene's cache replaced by the program of `features`:
// the next frame draws with it.
void draw_next_frames_with(TerrainScene& scene, const TerrainProgramFeatures& features) {
    std::lock_guard lock(scene.pipeline_mutex);
    auto made = scene.forward_pipeline_locked(features, false);
    ASSERT_TRUE(made.ok()) << made.error().message();
    const gpu::RenderPipeline replacement = **made;
    for (auto& [kept, pipeline] : scene.pipeline_cache.main) pipeline = replacement;
}

// Shadows on, with one small cascade instead of four 2048-texel ones: the
// variant depends only on the switch, and each frame of the default size
// costs about a second more on a software device.
void small_shadows(terrain::params::TerrainParams& p) {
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
        std::function<void(terrain::params::TerrainParams&)> set;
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
        (*own)->surface_samples.enabled = false;
        FrameBench bench{own->get(), shared->ibl};
        terrain::params::TerrainParams params = terrain_hill_params(24, 16);
        c.set(params);
        const std::vector<float>* mask = c.water_mask ? &water : nullptr;

        auto first = render_terrain_frame_rgba(bench, params, heights, n, mask);
        ASSERT_TRUE(first.ok()) << first.error().full_text();
        std::set<TerrainProgramFeatures> kept;
        for (const auto& [features, pipeline] : (*own)->pipeline_cache.main) kept.insert(features);
        EXPECT_EQ(kept, with_built(**own, c.expected))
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
    terrain::params::TerrainParams params = terrain_hill_params(24, 16);
    params.decoded.shadows.enabled = true;

    auto own = TerrainScene::create(shared->scene->device(), shared->scene->queue(), shared->scene->adapter());
    ASSERT_TRUE(own.ok()) << own.error().message();
    (*own)->surface_samples.enabled = false;
    FrameBench bench{own->get(), shared->ibl};
    auto trimmed = render_terrain_frame_rgba(bench, params, heights, n);
    ASSERT_TRUE(trimmed.ok()) << trimmed.error().full_text();
    save_terrain_test_png("program_variant_shadows.png", trimmed->rgba, 24, 16);

    // Every variant of this scene's cache replaced by the program with every
    // path: the next frame draws with it.
    draw_next_frames_with(**own, kEveryTerrainPath);
    if (HasFatalFailure()) return;
    auto whole = render_terrain_frame_rgba(bench, params, heights, n);
    ASSERT_TRUE(whole.ok()) << whole.error().full_text();
    std::size_t covered = 0;
    for (std::size_t i = 0; i < whole->rgba.size(); i += 4) covered += is_terrain_clear_colour(&whole->rgba[i]) ? 0 : 1;
    EXPECT_GT(covered, whole->rgba.size() / 4 / 3) << "the hill covers a good part of the frame";
    EXPECT_EQ(trimmed->rgba, whole->rgba);
}

// Each technique draws with only its own filter, and several cascades of one
// light frame without the blend; the pictures are those of every path.
TEST_P(TerrainProgramVariantFrameTest, ShadowFramesDrawWithTheFilterOfTheirTechniqueAndNoBlend) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    const std::uint32_t n = 32;
    const std::vector<float> heights = terrain_hill_heights(n);
    using TF = TerrainProgramFeatures;
    const std::tuple<const char*, TerrainProgramFeatures> cases[] = {
        {"Hard", only({&TF::shadows})},
        {"PCF", only({&TF::shadows, &TF::shadow_pcf})},
        {"EVSM", only({&TF::shadows, &TF::shadow_moments})},
    };
    for (const auto& [technique, expected] : cases) {
        SCOPED_TRACE(technique);
        auto own = TerrainScene::create(shared->scene->device(), shared->scene->queue(), shared->scene->adapter());
        ASSERT_TRUE(own.ok()) << own.error().message();
        (*own)->surface_samples.enabled = false;
        FrameBench bench{own->get(), shared->ibl};
        terrain::params::TerrainParams params = terrain_hill_params(24, 16);
        small_shadows(params);
        params.decoded.shadows.cascades = 2;
        params.decoded.shadows.technique = technique;
        auto trimmed = render_terrain_frame_rgba(bench, params, heights, n);
        ASSERT_TRUE(trimmed.ok()) << trimmed.error().full_text();
        std::set<TerrainProgramFeatures> kept;
        for (const auto& [features, pipeline] : (*own)->pipeline_cache.main) kept.insert(features);
        EXPECT_EQ(kept, with_built(**own, expected))
            << "expected " << describe(expected);
        draw_next_frames_with(**own, kEveryTerrainPath);
        if (HasFatalFailure()) return;
        auto whole = render_terrain_frame_rgba(bench, params, heights, n);
        ASSERT_TRUE(whole.ok()) << whole.error().full_text();
        EXPECT_EQ(trimmed->rgba, whole->rgba);
    }
}

// The default terrain layers (rock, grass, dirt, snow) from a folder of
// their own: without images each is its flat colour; with `varying_rock`
// the rock layer is a checker image.
Result<render::material::MaterialSet> default_layers(const qv::testing::TempDir& folder, bool varying_rock) {
    if (varying_rock) {
        std::vector<std::uint8_t> checker(16 * 16 * 4, 255);
        for (std::size_t i = 0; i < 16 * 16; ++i) {
            const std::uint8_t v = (i + i / 16) % 2 ? 210 : 30;
            std::fill_n(checker.begin() + static_cast<std::ptrdiff_t>(i * 4), 3, v);
        }
        QV_TRY(formats::write_png_rgba8_with_settings(folder.file("rock_albedo.png"), checker, 16, 16, {}));
    }
    render::material::testing::ScopedMaterialDir dir(folder.path().string());
    return render::material::MaterialSet::terrain_default();
}

TEST_P(TerrainProgramVariantFrameTest, FlatLayersDrawWithoutTheLayerTexturesAndAnImageLayerWithThem) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    const std::uint32_t n = 32;
    const std::vector<float> heights = terrain_hill_heights(n);
    qv::testing::TempDir flat_folder{"variant-flat-layers"}, image_folder{"variant-image-layer"};
    ASSERT_TRUE(flat_folder.ok() && image_folder.ok());
    auto one_colour = render::material::MaterialSet::custom({0.3f, 0.5f, 0.2f}, 0.0f, 0.7f);
    auto four_flat = default_layers(flat_folder, false);
    auto one_image = default_layers(image_folder, true);
    ASSERT_TRUE(one_colour.ok() && four_flat.ok() && one_image.ok());

    TerrainProgramFeatures textured = kDefaultFrameTerrainPaths;
    textured.layer_textures = true;
    const std::tuple<const char*, const render::material::MaterialSet*, TerrainProgramFeatures> cases[] = {
        {"one flat colour", &*one_colour, kDefaultFrameTerrainPaths},
        {"four flat layers", &*four_flat, kDefaultFrameTerrainPaths},
        {"one layer image among flat layers", &*one_image, textured},
    };
    for (const auto& [name, set, expected] : cases) {
        SCOPED_TRACE(name);
        auto own = TerrainScene::create(shared->scene->device(), shared->scene->queue(), shared->scene->adapter());
        ASSERT_TRUE(own.ok()) << own.error().message();
        (*own)->surface_samples.enabled = false;
        FrameBench bench{own->get(), shared->ibl};
        const terrain::params::TerrainParams params = terrain_hill_params(24, 16);
        auto first = render_terrain_frame_rgba(bench, params, heights, n, nullptr, set);
        ASSERT_TRUE(first.ok()) << first.error().full_text();
        std::set<TerrainProgramFeatures> kept;
        for (const auto& [features, pipeline] : (*own)->pipeline_cache.main) kept.insert(features);
        EXPECT_EQ(kept, with_built(**own, expected))
            << "expected " << describe(expected);
    }
}

// The flat layers read from one texel each give the colours the filtered
// triplanar reads of their textures give: the same frame drawn with the
// layer textures put back differs by at most one step of eight bits (a
// filtered flat texture can land one rounding step from its texel).
TEST_P(TerrainProgramVariantFrameTest, FlatLayersDrawTheSamePixelsWithTheirTexturesFetched) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    const std::uint32_t n = 32, width = 64, height = 40;
    const std::vector<float> heights = terrain_hill_heights(n);
    qv::testing::TempDir folder{"variant-flat-pixels"};
    ASSERT_TRUE(folder.ok());
    auto layers = default_layers(folder, false);
    ASSERT_TRUE(layers.ok()) << layers.error().message();
    terrain::params::TerrainParams params = terrain_hill_params(width, height);

    auto own = TerrainScene::create(shared->scene->device(), shared->scene->queue(), shared->scene->adapter());
    ASSERT_TRUE(own.ok()) << own.error().message();
    (*own)->surface_samples.enabled = false;
    FrameBench bench{own->get(), shared->ibl};
    auto flat = render_terrain_frame_rgba(bench, params, heights, n, nullptr, &*layers);
    ASSERT_TRUE(flat.ok()) << flat.error().full_text();
    save_terrain_test_png("program_variant_flat_layers.png", flat->rgba, width, height);
    ASSERT_EQ((*own)->pipeline_cache.main.size(), 1u);
    ASSERT_FALSE((*own)->pipeline_cache.main.begin()->first.layer_textures);

    // The variant replaced by the same one with the layer textures.
    TerrainProgramFeatures textured = (*own)->pipeline_cache.main.begin()->first;
    textured.layer_textures = true;
    draw_next_frames_with(**own, textured);
    if (HasFatalFailure()) return;
    auto fetched = render_terrain_frame_rgba(bench, params, heights, n, nullptr, &*layers);
    ASSERT_TRUE(fetched.ok()) << fetched.error().full_text();
    save_terrain_test_png("program_variant_flat_layers_fetched.png", fetched->rgba, width, height);

    ASSERT_EQ(flat->rgba.size(), fetched->rgba.size());
    std::size_t covered = 0;
    std::set<std::array<std::uint8_t, 3>> colours;
    int largest = 0;
    for (std::size_t i = 0; i < flat->rgba.size(); i += 4) {
        if (is_terrain_clear_colour(&flat->rgba[i])) continue;
        ++covered;
        colours.insert({flat->rgba[i], flat->rgba[i + 1], flat->rgba[i + 2]});
        for (std::size_t c = 0; c < 4; ++c) largest = std::max(largest, std::abs(flat->rgba[i + c] - fetched->rgba[i + c]));
    }
    EXPECT_GT(covered, flat->rgba.size() / 4 / 3) << "the hill covers a good part of the frame";
    EXPECT_GT(colours.size(), 20u) << "the layers and the light shade the hill in many colours";
    EXPECT_LE(largest, 1);
}

QV_GPU_TEST_ON_BACKENDS(TerrainProgramVariantFrameTest);

}  // namespace
}  // namespace qv::terrain::renderer
