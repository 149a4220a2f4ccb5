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
#include "terrain/renderer/frame/frame_lighting.hpp"
#include "terrain/renderer/passes/forward/surface_deferred.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {
namespace {

// The forward programs a frame of `expected` leaves in a new scene: its own,
// and the default frame's where the scene compiled that one while it was
// built (a device that cannot shade through the surface samples).
std::set<TerrainProgramFeatures> with_built(const TerrainScene& scene, const TerrainProgramFeatures& expected) {
    // The result is a set, so when `expected` is the default frame's own variant the insert below
    // adds nothing and one entry remains.
    std::set<TerrainProgramFeatures> out{expected};
    if (!device_holds_surface_samples(scene.device())) out.insert(kDefaultFrameTerrainPaths);
    return out;
}

using namespace testing;

// Comparisons with NaN are false, apart from !=. A check that must keep its path for such a value
// therefore has to ask whether the path is surely off: !(density <= 0) is true for NaN, where
// density > 0 would be false.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Two independent ways lead to the atmosphere: a density above zero, however small, or the sky and
// aerial switches both above one half. Either switch alone is not enough.
TEST(TerrainProgramFeatures, TheFogBlockReachesTheAtmosphereByDensityOrAerialPerspective) {
    struct Case {
        const char* name;
        // The switches are floats here because the block stores them so. A value of exactly 0.5
        // counts as off.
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
        // The record starts zeroed and three words are set: 0 is the density, 8 the sky switch and
        // 10 the aerial perspective switch. A change in the record's layout has to be followed
        // here.
        FogRecord fog{};
        fog[0] = c.density;
        fog[8] = c.sky_on;
        fog[10] = c.aerial_on;
        EXPECT_EQ(fog_block_reaches_atmosphere(fog), c.reaches) << c.name;
    }
    // The records the renderer writes: the scene's own, and the settings'.
    EXPECT_FALSE(fog_block_reaches_atmosphere(default_fog_record()));
    // The same two settings objects are changed step by step, so the order of the checks matters.
    // Enabling the sky is enough at first because aerial perspective is on by default. Turning
    // that off closes the path, and a density of 0.2 opens it again while the sky is still
    // enabled.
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

// Parallax needs bit 0 of the rounded flags and a scale that is not zero or below. Flags of 7 (1 +
// 2 + 4) contain that bit, while 2 does not, so occlusion by itself leaves the path out.
TEST(TerrainProgramFeatures, TheShadingBlockReachesParallaxByItsFlagBitAndScale) {
    struct Case {
        const char* name;
        float scale, flags;
        bool reaches;
    };
    // Flags that cannot be held in an unsigned 32-bit word keep the path: -2, NaN, and 1e10, which
    // is past 4294967295. Keeping a path that is not needed costs time, whereas dropping one that
    // is needed would change the picture.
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
        // Word 3 holds the scale and word 7 the flags; the other 42 words stay zero, so nothing
        // else can open the path.
        shading[3] = c.scale;
        shading[7] = c.flags;
        EXPECT_EQ(shading_block_reaches_parallax(shading), c.reaches) << c.name;
    }
}

TEST(TerrainProgramFeatures, TheOverlayBlockReachesDebugViewsForAnyModeButZero) {
    // The mode is rounded before it is compared with zero, with halves going up, as floor(mode +
    // 0.5) does: 0.5 becomes 1 and reaches the views, -0.5 becomes 0 and does not, and -0.51
    // becomes -1 and does.
    const std::pair<float, bool> cases[] = {{0.0f, false}, {0.49f, false}, {-0.5f, false}, {0.5f, true},
                                            {1.0f, true},  {5.0f, true},   {-0.51f, true}, {kNaN, true}};
    for (const auto& [mode, reaches] : cases) {
        std::array<float, 32> overlay{};
        overlay[5] = mode;
        EXPECT_EQ(overlay_block_reaches_debug_views(overlay), reaches) << mode;
    }
}

// Each block word the program tests against a threshold: at and past it,
// and not a number (which keeps the path).
TEST(TerrainProgramFeatures, BlockWordsReachDetailNoDataHeightFogTheHeightCurveAndMaterialMaps) {
    // One value is tried in several words, and each column gives the answer for one kind of test:
    // detail and no-data (which share a column) and the maps need more than one half, fog needs
    // more than zero, and the curve needs a mode that does not round to zero. That is why 0.5
    // opens the curve but not detail, and -0.51 opens the curve alone.
    struct Case {
        const char* name;
        float value;
        bool detail, fog, curve, maps;
    };
    const Case cases[] = {
        {"zero", 0.0f, false, false, false, false},
        {"just above zero", 1e-6f, false, true, false, false},
        {"below one half", 0.49f, false, true, false, false},
        {"one half", 0.5f, false, true, true, false},
        {"just above one half", 0.51f, true, true, true, true},
        {"one", 1.0f, true, true, true, true},
        {"three", 3.0f, true, true, true, true},
        {"minus one half", -0.5f, false, false, false, false},
        {"below minus one half", -0.51f, false, false, true, false},
        {"not a number", kNaN, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<float, 32> overlay{};
        // The blocks are arrays of four-component vectors, so params4.x is word 4 * 4 + 0 = 16,
        // and params6.z below is 6 * 4 + 2 = 26. A fresh zeroed block for each check keeps one
        // switch from answering for another.
        overlay[16] = c.value;  // params4.x, detail on
        EXPECT_EQ(overlay_block_reaches_detail(overlay), c.detail);
        std::array<float, 32> no_data{};
        no_data[26] = c.value;  // params6.z, no-data on
        EXPECT_EQ(overlay_block_reaches_no_data(no_data), c.detail);
        std::array<float, 24> fog{};
        fog[0] = c.value;  // params0.x, the density
        EXPECT_EQ(fog_block_reaches_height_fog(fog), c.fog);
        std::array<float, 44> shading{};
        shading[40] = c.value;  // height_curve.x, the mode
        EXPECT_EQ(shading_block_reaches_height_curve(shading), c.curve);
        // Any one of the four flags must be enough to reach the maps, so each is set alone on a
        // default record. The check after the loops shows that the default record reaches none by
        // itself, without which these results would prove nothing.
        for (std::size_t flag = 52; flag < 56; ++flag) {  // map_flags: normal, roughness, mask, drape
            MaterialLayerRecord layers = default_material_layer_record();
            layers[flag] = c.value;
            EXPECT_EQ(layer_block_reaches_material_maps(layers), c.maps) << "flag " << flag - 52;
        }
    }
    EXPECT_FALSE(layer_block_reaches_material_maps(default_material_layer_record()));
}

TEST(TerrainProgramFeatures, OnlyALightListWithALightOtherThanDirectionalReachesTheLocalLightPaths) {
    using render::lighting::Light;
    using render::lighting::LightType;
    // Everything but the type keeps its default, so the answer can depend on the type code alone.
    const auto of = [](LightType type) {
        Light light;
        light.type_ = static_cast<std::uint32_t>(type);
        return light;
    };
    EXPECT_FALSE(lights_reach_local_paths({}));
    const std::vector<Light> suns{of(LightType::Directional), of(LightType::Directional)};
    EXPECT_FALSE(lights_reach_local_paths(suns));
    for (const LightType type : {LightType::Point, LightType::Spot, LightType::Environment, LightType::AreaRect,
                                 LightType::AreaDisk, LightType::AreaSphere}) {
        // The local light stands second, behind a directional one, so a check that looked at the
        // first entry alone would miss it.
        const std::vector<Light> lights{of(LightType::Directional), of(type)};
        EXPECT_TRUE(lights_reach_local_paths(lights)) << static_cast<int>(type);
    }
    // A code the program does not name is lit as a local light too.
    Light unknown;
    unknown.type_ = 99;
    EXPECT_TRUE(lights_reach_local_paths(std::vector<Light>{unknown}));
}

TEST(TerrainProgramFeatures, TheCascadeBlockReachesShadowFiltersByTechniqueAndBlend) {
    struct Technique {
        std::uint32_t id;
        bool pcf, moments;
    };
    // Ids 0 and 2 need neither filter, 1 and 6 need PCF, and 3 to 5 read moments. An id outside
    // the list, such as 99, keeps the PCF path.
    const Technique techniques[] = {{0, false, false}, {1, true, false}, {2, false, false}, {3, false, true},
                                    {4, false, true},  {5, false, true}, {6, true, false},  {99, true, false}};
    for (const Technique& t : techniques) {
        render::shadows::CsmUniforms block = render::shadows::CsmUniforms::defaults();
        block.technique = t.id;
        block.cascade_count = 1;
        // The second argument says whether the shadow layers are known to be equal. It is true
        // here, and with a single cascade the blend stays out for every technique.
        const ShadowBlockPaths paths = shadow_block_paths(block, true);
        EXPECT_EQ(paths.pcf, t.pcf) << t.id;
        EXPECT_EQ(paths.moments, t.moments) << t.id;
        EXPECT_FALSE(paths.blend) << "one cascade blends with nothing";
    }

    // The blend is left out in two cases: when the range is zero, or when the cascades share one
    // light matrix and the layers are known to be equal. A differing matrix, unvouched layers or a
    // NaN range keeps it, since the two cascades might then give different shadows.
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
        // Four cascades are filled whatever the count says, because a count of 9 is read as 4.
        // Their far distances run from 10 to 40 and differ in every case, so distances alone must
        // not be taken for different light frames.
        for (std::uint32_t i = 0; i < 4; ++i) {
            block.cascades[i].far_distance = 10.0f * static_cast<float>(i + 1);
            block.cascades[i].light_view_proj = foundation::math::Mat4::identity();
        }
        // One changed matrix element in the second cascade is enough to make it a light frame of
        // its own.
        if (c.second_matrix_differs) block.cascades[1].light_view_proj.at(0, 3) = 0.5f;
        EXPECT_EQ(shadow_block_paths(block, c.layers_equal).blend, c.blends) << c.name;
    }
}

TEST(TerrainProgramFeatures, EverySwitchIsAnOverrideOfTheProgramThatKeepsItsPathByDefault) {
    const std::string program = shaders::terrain_program();
    // The first group captures the switch's name and the second its default. A declaration written
    // in another form is not matched, so its name is missing from `declared` and shows up as a
    // difference when the two sets are compared.
    const std::regex declaration(R"(override (\w+): bool = (\w+);)");
    std::set<std::string> declared;
    // The iterator refers to both the program text and the regex without copying them, so both are
    // named locals that outlive the loop.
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
    // A set drops duplicates, so two switches with the same name would make this count fall short.
    // The next check then compares the names in both directions: a switch the program does not
    // declare fails, and so does a declared override that has no switch.
    EXPECT_EQ(switched.size(), kTerrainProgramSwitchCount);
    EXPECT_EQ(declared, switched);
    for (const auto& [name, on] : terrain_program_switches(kDefaultFrameTerrainPaths)) EXPECT_FALSE(on) << name;

    EXPECT_EQ(describe(kEveryTerrainPath),
              "shadows+atmosphere+probes+water+parallax+debug+pages+vt+textures+pcf+moments+blend+counters+lights+maps+"
              "curve+detail+fog+nodata");
    EXPECT_EQ(describe(kDefaultFrameTerrainPaths), "none");
    // The two members are set in one statement, yet the text lists them in the fixed order of the
    // full list above, joined by plus signs.
    TerrainProgramFeatures two = kDefaultFrameTerrainPaths;
    two.shadows = two.water = true;
    EXPECT_EQ(describe(two), "shadows+water");
}

// Frames on a scene of their own (its pipeline cache starts with the one
// variant the scene builds), on the binary's shared device, shaded forward
// (the mesh grid's deferred shading keeps variants of its own:
// surface_deferred_test.cpp).
class TerrainProgramVariantFrameTest : public ::testing::TestWithParam<Backend> {};

// The default frame's paths are all off, so the result has just the named members set:
// only({&TF::shadows, &TF::water}) describes itself as "shadows+water".
TerrainProgramFeatures only(std::initializer_list<bool TerrainProgramFeatures::*> on) {
    TerrainProgramFeatures f = kDefaultFrameTerrainPaths;
    for (bool TerrainProgramFeatures::*member : on) f.*member = true;
    return f;
}

// Every variant of the scene's cache replaced by the program of `features`:
// the next frame draws with it.
void draw_next_frames_with(TerrainScene& scene, const TerrainProgramFeatures& features) {
    // The lock is held across both the compile and the replacement, as the pipeline function
    // expects its caller to hold it and the loop writes the cache that the lock guards.
    std::lock_guard lock(scene.pipeline_mutex);
    auto made = scene.forward_pipeline_locked(features, false);
    // An ASSERT in a helper returns from the helper alone. Callers therefore check HasFatalFailure
    // afterwards, or they would go on to compare frames drawn with the old programs.
    ASSERT_TRUE(made.ok()) << made.error().message();
    // The handle is copied out first, so the loop does not depend on what `made` points at while
    // it overwrites the cache's entries.
    const gpu::RenderPipeline replacement = **made;
    // The keys stay as they are and just the pipelines change. A frame still looks up the variant
    // of its own settings, finds it in the cache and draws with the replacement without knowing.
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
    // The mask is 1 where the ground lies below 0.05 and 0 elsewhere, so a frame that uses it has
    // both water and dry land.
    for (std::size_t i = 0; i < heights.size(); ++i) water[i] = heights[i] < 0.05f ? 1.0f : 0.0f;

    using TF = TerrainProgramFeatures;
    struct Case {
        const char* name;
        std::function<void(terrain::params::TerrainParams&)> set;
        bool water_mask;
        TerrainProgramFeatures expected;
    };
    // Each row gives the full set of paths its frame may keep, so an extra path fails as surely as
    // a missing one. Height fog needs two, the atmosphere and its own, while a sky without aerial
    // perspective needs none and shares the default frame's program.
    const Case cases[] = {
        {"default settings", [](auto&) {}, false, kDefaultFrameTerrainPaths},
        {"shadows", [](auto& p) { small_shadows(p); }, false, only({&TF::shadows})},
        {"height fog", [](auto& p) { p.decoded.fog.density = 0.5f; }, false, only({&TF::atmosphere, &TF::height_fog})},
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
        // Every case gets a new scene, since a cache filled by an earlier case would still hold
        // that case's variants. The device stays shared.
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
    // This frame comes first, while the cache still picks the variant from the settings. After the
    // replacement below, the scene has no trimmed program left for it.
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
    // Two empty frames would also be equal, so the test first makes sure there is something to
    // compare. A frame of 24 x 16 has 384 pixels at four bytes each, and more than 384 / 3 = 128
    // of them must differ from the clear colour.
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
    // The expected sets name no blend path, although two cascades are drawn: the cascades share
    // one light frame. Hard shadows need the shadow path alone, and the other two add one filter
    // each.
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
        // This must come after small_shadows, which sets a single cascade. With one cascade the
        // blend could not be reached at all, and its absence would show nothing.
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

// A path left out of a frame that cannot reach it draws the pixels of the
// program that keeps every path, and the same scene's next frame that turns
// the feature on draws it (a variant that keeps it is made then): a picture
// that differs from the one without, and is again the one every path draws.
TEST_P(TerrainProgramVariantFrameTest, AFeatureLeftOutDrawsAsEveryPathAndTurnedOnLaterShows) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    const std::uint32_t n = 32, width = 40, height = 28;
    const std::vector<float> heights = terrain_hill_heights(n);
    // The folder has to live until the last frame of the test, because the drape case passes the
    // path of a file in it and its frames are drawn much later.
    qv::testing::TempDir folder{"variant-features-turned-on"};
    ASSERT_TRUE(folder.ok());
    // A drape of 4 x 4 red and blue squares over the terrain's texture space.
    std::vector<std::uint8_t> checker(16 * 16 * 4, 255);
    for (std::size_t i = 0; i < 16 * 16; ++i) {
        // Column and row are divided into blocks of four texels, and an even sum is red. Texel 4
        // lies in block (1, 0), sum 1, so it is blue; texel 68 is column 4 of row 4, block (1, 1),
        // sum 2, so it is red. Alpha keeps the 255 the buffer was filled with.
        const bool red = ((i % 16) / 4 + (i / 16) / 4) % 2 == 0;
        checker[i * 4] = red ? 230 : 20;
        checker[i * 4 + 1] = 20;
        checker[i * 4 + 2] = red ? 20 : 230;
    }
    // A case below captures this string by reference, so it must stay in scope while the cases
    // run.
    const std::string drape = folder.file("drape.png");
    ASSERT_TRUE(formats::files::write_png_rgba8_with_settings(drape, checker, 16, 16, {}).ok());

    using TF = TerrainProgramFeatures;
    using Params = terrain::params::TerrainParams;
    // `path` is the member that must be off in the first frame and on in the second. `turn_on` is
    // given the scene as well as the settings because the light list is set as an override on the
    // scene and not through the settings.
    struct Case {
        const char* name;
        bool TerrainProgramFeatures::*path;
        std::function<void(Params&)> base;  // what both frames draw
        std::function<void(Params&, TerrainScene&)> turn_on;
    };
    const Case cases[] = {
        {"a point light beside the sun", &TF::local_lights, [](Params&) {},
         [](Params& p, TerrainScene& scene) {
             render::lighting::Light point;
             point.type_ = static_cast<std::uint32_t>(render::lighting::LightType::Point);
             point.intensity = 2.0f;
             point.color = {1.0f, 0.4f, 0.1f};
             point.pos_ws = {-0.4f, 0.2f, 0.9f};
             // The override replaces the whole light list, so the sun is built again from the
             // frame's own settings and put in beside the point light. Without it the picture
             // would change for a second reason.
             scene.set_light_overrides(std::vector<render::lighting::Light>{sun_light(p.decoded.light), point});
         }},
        {"a drape map", &TF::material_maps, [](Params&) {},
         [&drape](Params& p, TerrainScene&) { p.decoded.materials.albedo_path = drape; }},
        {"a power height curve", &TF::height_curve, [](Params&) {},
         [](Params& p, TerrainScene&) {
             p.height_curve_mode = "pow";
             p.height_curve_strength = 1.0f;
             p.height_curve_power = 3.0f;
         }},
        {"detail albedo noise", &TF::detail, [](Params&) {},
         [](Params& p, TerrainScene&) {
             p.decoded.detail.enabled = true;
             p.decoded.detail.detail_scale = 0.1f;
             p.decoded.detail.albedo_noise = 0.5f;
         }},
        // The grid's lowest heights (its corners) are no data.
        {"a no-data height", &TF::no_data, [](Params&) {},
         [](Params& p, TerrainScene&) { p.nodata_height_below = 0.02f; }},
        // The aerial perspective keeps the atmosphere path in both frames.
        {"height fog under the sky", &TF::height_fog, [](Params& p) { p.decoded.sky.enabled = true; },
         [](Params& p, TerrainScene&) {
             p.decoded.fog.density = 0.8f;
             p.decoded.fog.inscatter = {0.9f, 0.2f, 0.2f};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto own = TerrainScene::create(shared->scene->device(), shared->scene->queue(), shared->scene->adapter());
        ASSERT_TRUE(own.ok()) << own.error().message();
        (*own)->surface_samples.enabled = false;
        FrameBench bench{own->get(), shared->ibl};
        Params off = terrain_hill_params(width, height);
        c.base(off);
        auto without = render_terrain_frame_rgba(bench, off, heights, n);
        ASSERT_TRUE(without.ok()) << without.error().full_text();
        ASSERT_EQ((*own)->pipeline_cache.main.size(), 1u);
        EXPECT_FALSE((*own)->pipeline_cache.main.begin()->first.*c.path)
            << "drawn with " << describe((*own)->pipeline_cache.main.begin()->first);

        // The second frame starts from a copy of the first one's settings, so the feature is the
        // one thing that differs between the two pictures.
        Params on = off;
        c.turn_on(on, **own);
        auto with = render_terrain_frame_rgba(bench, on, heights, n);
        ASSERT_TRUE(with.ok()) << with.error().full_text();
        std::set<TerrainProgramFeatures> kept;
        for (const auto& [features, pipeline] : (*own)->pipeline_cache.main) kept.insert(features);
        ASSERT_EQ(kept.size(), 2u);
        // This starts as some variant of the cache and is replaced by the one that keeps the path.
        // If no variant keeps it, the first stays and the check below fails.
        TerrainProgramFeatures turned_on = *kept.begin();
        for (const TerrainProgramFeatures& f : kept)
            if (f.*c.path) turned_on = f;
        EXPECT_TRUE(turned_on.*c.path) << "the frame that turns the feature on makes a variant that keeps it";
        // The loop variable is a reference into the array, so its distance from the start is the
        // row's index, which gives each case its own file name.
        save_terrain_test_png(std::string("program_variant_off_") + std::to_string(&c - cases) + ".png",
                              without->rgba, width, height);
        save_terrain_test_png(std::string("program_variant_on_") + std::to_string(&c - cases) + ".png", with->rgba,
                              width, height);
        std::size_t covered = 0, changed = 0;
        for (std::size_t i = 0; i < with->rgba.size(); i += 4) {
            // Coverage is judged by the frame without the feature. A hill pixel that turns into
            // background in the other frame, as no-data heights may, is thus still counted, and
            // counted as changed.
            if (is_terrain_clear_colour(&without->rgba[i])) continue;
            ++covered;
            // Three bytes are compared, so a difference in alpha alone does not count as a visible
            // change.
            changed += std::equal(&with->rgba[i], &with->rgba[i] + 3, &without->rgba[i]) ? 0 : 1;
        }
        EXPECT_GT(covered, with->rgba.size() / 4 / 3) << "the hill covers a good part of the frame";
        EXPECT_GT(changed, covered / 4) << "the feature shows on the hill";

        // Both frames again, drawn with the program that keeps every path.
        draw_next_frames_with(**own, kEveryTerrainPath);
        if (HasFatalFailure()) return;
        // The light override stays on the scene after the frame that set it. It is removed before
        // the first picture is drawn again, or that frame would have the point light too. The
        // other cases change settings alone, and `off` never received those.
        if (c.path == &TF::local_lights) (*own)->set_light_overrides(std::nullopt);
        auto without_whole = render_terrain_frame_rgba(bench, off, heights, n);
        ASSERT_TRUE(without_whole.ok()) << without_whole.error().full_text();
        EXPECT_EQ(without->rgba, without_whole->rgba);
        // Turning the feature on is repeated from the start instead of reusing `on`, because for
        // the light case it must also put the override back on the scene.
        Params on_again = off;
        c.turn_on(on_again, **own);
        auto with_whole = render_terrain_frame_rgba(bench, on_again, heights, n);
        ASSERT_TRUE(with_whole.ok()) << with_whole.error().full_text();
        EXPECT_EQ(with->rgba, with_whole->rgba);
    }
}

// The default terrain layers (rock, grass, dirt, snow) from a folder of
// their own: without images each is its flat colour; with `varying_rock`
// the rock layer is a checker image.
Result<render::material::MaterialSet> default_layers(const qv::testing::TempDir& folder, bool varying_rock) {
    if (varying_rock) {
        std::vector<std::uint8_t> checker(16 * 16 * 4, 255);
        for (std::size_t i = 0; i < 16 * 16; ++i) {
            // Neighbouring texels alternate: index 0 gives 30 and index 1 gives 210. Adding the
            // row number shifts the pattern by one on each row, so index 16, the start of the
            // second row, gives 16 + 1 = 17, which is odd, and 210.
            const std::uint8_t v = (i + i / 16) % 2 ? 210 : 30;
            // Three bytes are filled, which makes the texel grey and leaves its alpha at 255.
            std::fill_n(checker.begin() + static_cast<std::ptrdiff_t>(i * 4), 3, v);
        }
        QV_TRY(formats::files::write_png_rgba8_with_settings(folder.file("rock_albedo.png"), checker, 16, 16, {}));
    }
    // The folder applies while this object lives. It needs a name and must stand before the
    // return: the set is built first, and the object is destroyed after that, as the function is
    // left.
    render::material::testing::ScopedMaterialDir dir(folder.path().string());
    return render::material::MaterialSet::terrain_default();
}

TEST_P(TerrainProgramVariantFrameTest, FlatLayersDrawWithoutTheLayerTexturesAndAnImageLayerWithThem) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    const std::uint32_t n = 32;
    const std::vector<float> heights = terrain_hill_heights(n);
    // The sets come from separate folders, so the rock image written for one cannot turn up in the
    // set that is meant to be flat.
    qv::testing::TempDir flat_folder{"variant-flat-layers"}, image_folder{"variant-image-layer"};
    ASSERT_TRUE(flat_folder.ok() && image_folder.ok());
    auto one_colour = render::material::MaterialSet::custom({0.3f, 0.5f, 0.2f}, 0.0f, 0.7f);
    auto four_flat = default_layers(flat_folder, false);
    auto one_image = default_layers(image_folder, true);
    ASSERT_TRUE(one_colour.ok() && four_flat.ok() && one_image.ok());

    TerrainProgramFeatures textured = kDefaultFrameTerrainPaths;
    textured.layer_textures = true;
    // The table holds pointers to the three sets above, which therefore have to outlive the loop.
    // Four flat layers need no more than one flat colour does, while a single image among them
    // brings in the texture path for the whole frame.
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
    // If the first frame already fetched the layer textures, the comparison below would set a
    // program against itself and pass without testing anything.
    ASSERT_FALSE((*own)->pipeline_cache.main.begin()->first.layer_textures);

    // The variant replaced by the same one with the layer textures.
    TerrainProgramFeatures textured = (*own)->pipeline_cache.main.begin()->first;
    textured.layer_textures = true;
    draw_next_frames_with(**own, textured);
    if (HasFatalFailure()) return;
    auto fetched = render_terrain_frame_rgba(bench, params, heights, n, nullptr, &*layers);
    ASSERT_TRUE(fetched.ok()) << fetched.error().full_text();
    save_terrain_test_png("program_variant_flat_layers_fetched.png", fetched->rgba, width, height);

    // The loop below indexes both images with one counter, so it may not start unless they have
    // the same size.
    ASSERT_EQ(flat->rgba.size(), fetched->rgba.size());
    std::size_t covered = 0;
    std::set<std::array<std::uint8_t, 3>> colours;
    int largest = 0;
    for (std::size_t i = 0; i < flat->rgba.size(); i += 4) {
        if (is_terrain_clear_colour(&flat->rgba[i])) continue;
        ++covered;
        colours.insert({flat->rgba[i], flat->rgba[i + 1], flat->rgba[i + 2]});
        // The bytes are promoted to int before the subtraction, so 3 - 4 gives -1 and not 255, and
        // abs makes it 1. The largest difference over all four channels is kept, so a single pixel
        // two steps off fails the test.
        for (std::size_t c = 0; c < 4; ++c) largest = std::max(largest, std::abs(flat->rgba[i + c] - fetched->rgba[i + c]));
    }
    EXPECT_GT(covered, flat->rgba.size() / 4 / 3) << "the hill covers a good part of the frame";
    // A hill of one colour would agree in both frames even if the wrong layer were read, so the
    // picture must hold more than 20 distinct colours for the match to mean something.
    EXPECT_GT(colours.size(), 20u) << "the layers and the light shade the hill in many colours";
    EXPECT_LE(largest, 1);
}

// Tests written with TEST_P need an instantiation that supplies their parameters. This one gives
// the suite its backends, which the tests read through GetParam.
QV_GPU_TEST_ON_BACKENDS(TerrainProgramVariantFrameTest);

}  // namespace
}  // namespace qv::terrain::renderer
