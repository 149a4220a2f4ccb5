// Deferred shading of the mesh grid and of flat clipmaps: a frame it serves
// keeps its surface samples at the frame's size, shows the forward pass's
// picture byte for byte and reports the shading counts the forward pass
// reports; frames it cannot serve (several samples, visibility-buffer
// shading, planetary clipmaps) shade forward and make no samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/backend.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "render/material/material_fixtures.hpp"
#include "support/gpu_fixture.hpp"
#include "support/temp_dir.hpp"
#include "terrain_bench.hpp"
#include "terrain_frame_render.hpp"
#include "terrain/renderer/frame/foreseen_programs.hpp"
#include "terrain/renderer/passes/forward/surface_deferred.hpp"
#include "terrain/renderer/passes/forward/surface_write_warm_up.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"
#include "terrain/frame_counters/visibility_stats.hpp"

namespace qv::terrain::renderer {
namespace {

using namespace testing;

class SurfaceDeferredFrameTest : public ::testing::TestWithParam<Backend> {};

// Frames on the shared scene shade forward while one lives.
struct ForwardShadingOnly {
    explicit ForwardShadingOnly(TerrainScene& s) : scene(s) { scene.surface_samples.enabled = false; }
    ~ForwardShadingOnly() { scene.surface_samples.enabled = true; }
    TerrainScene& scene;
};

bool samples_kept_at(TerrainScene& scene, std::uint32_t width, std::uint32_t height) {
    std::lock_guard lock(scene.surface_samples.mutex);
    const auto& kept = scene.surface_samples.samples;
    return kept && kept->width == width && kept->height == height;
}

std::size_t covered_pixels(const std::vector<std::uint8_t>& rgba) {
    std::size_t covered = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) covered += is_terrain_clear_colour(&rgba[i]) ? 0 : 1;
    return covered;
}

TEST_P(SurfaceDeferredFrameTest, FramesOfTheMeshGridShowTheForwardPicture) {
    FrameBench* b = frame_bench(GetParam());
    if (!b) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    const std::uint32_t n = 32, width = 40, height = 28;
    const std::vector<float> heights = terrain_hill_heights(n);
    std::vector<float> water(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) water[i] = heights[i] < 0.05f ? 1.0f : 0.0f;
    // The default rock, grass, dirt and snow layers, each its flat colour.
    qv::testing::TempDir layer_folder{"surface-deferred-layers"};
    ASSERT_TRUE(layer_folder.ok());
    auto four_flat = [&] {
        render::material::testing::ScopedMaterialDir dir(layer_folder.path().string());
        return render::material::MaterialSet::terrain_default();
    }();
    ASSERT_TRUE(four_flat.ok()) << four_flat.error().message();
    struct Case {
        const char* name;
        std::function<void(terrain::params::TerrainParams&)> set;
        bool water_mask;
        const render::material::MaterialSet* materials = nullptr;
    };
    const auto shadows = [](const char* technique, std::uint32_t cascades) {
        return [technique, cascades](terrain::params::TerrainParams& p) {
            p.decoded.shadows.enabled = true;
            p.decoded.shadows.resolution = 256;
            p.decoded.shadows.cascades = cascades;
            p.decoded.shadows.technique = technique;
        };
    };
    const Case cases[] = {
        {"default settings", [](auto&) {}, false},
        {"hard shadows", shadows("Hard", 1), false},
        // The soft filters read the screen gradients the samples carry.
        {"soft shadows over two blended cascades", shadows("PCSS", 2), false},
        {"filtered shadows", shadows("PCF", 1), false},
        {"sky with aerial perspective", [](auto& p) { p.decoded.sky.enabled = true; }, false},
        {"four flat layers by height and slope", [](auto&) {}, false, &*four_flat},
        {"water mask", [](auto&) {}, true},
        // The write pass discards what the forward pass discards.
        {"no data at the grid's corners", [](auto& p) { p.nodata_height_below = 1e-4f; }, false},
        {"half render scale", [](auto& p) { p.render_scale = 0.5f; }, false},
        // The write pass bends the heights the forward pass bends.
        {"a power height curve",
         [](auto& p) {
             p.height_curve_mode = "pow";
             p.height_curve_strength = 1.0f;
             p.height_curve_power = 3.0f;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terrain::params::TerrainParams params = terrain_hill_params(width, height);
        c.set(params);
        const std::vector<float>* mask = c.water_mask ? &water : nullptr;
        auto deferred = render_terrain_frame_rgba(*b, params, heights, n, mask, c.materials);
        ASSERT_TRUE(deferred.ok()) << deferred.error().full_text();
        const auto internal = internal_size(params.size_px, params.render_scale);
        EXPECT_TRUE(samples_kept_at(*b->scene, internal[0], internal[1]));
        std::optional<Result<RenderedTerrainFrame>> forward;
        {
            ForwardShadingOnly only(*b->scene);
            forward.emplace(render_terrain_frame_rgba(*b, params, heights, n, mask, c.materials));
        }
        ASSERT_TRUE(forward->ok()) << forward->error().full_text();
        save_terrain_test_png(std::string("surface_deferred_") + std::to_string(&c - cases) + ".png", deferred->rgba,
                              width, height);
        EXPECT_GT(covered_pixels(deferred->rgba), deferred->rgba.size() / 4 / 5)
            << "the hill covers a good part of the frame";
        EXPECT_EQ(deferred->rgba, (*forward)->rgba);
    }
}

TEST_P(SurfaceDeferredFrameTest, FramesTheSamplesCannotServeShadeForward) {
    FrameBench* b = frame_bench(GetParam());
    if (!b) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    const std::uint32_t n = 32, width = 30, height = 18;
    const std::vector<float> heights = terrain_hill_heights(n);
    struct Case {
        const char* name;
        std::function<void(terrain::params::TerrainParams&)> set;
    };
    const Case cases[] = {
        {"four samples", [](auto& p) { p.msaa_samples = 4; }},
        {"clipmap geometry shaded through the visibility buffer",
         [](auto& p) {
             p.camera_mode = "clipmap:zup";
             p.culling = "none";
             p.shading = "visibility";
         }},
        {"samples over the budget", [](auto&) {}},
    };
    auto& budget = b->scene->surface_samples.budget_bytes;
    const std::uint64_t default_budget = budget.load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terrain::params::TerrainParams params = terrain_hill_params(width, height);
        c.set(params);
        // One byte short of the 64 bytes a pixel the frame's samples take.
        if (std::string_view(c.name) == "samples over the budget") budget = std::uint64_t{width} * height * 64 - 1;
        auto frame = render_terrain_frame_rgba(*b, params, heights, n);
        budget = default_budget;
        ASSERT_TRUE(frame.ok()) << frame.error().full_text();
        EXPECT_GT(covered_pixels(frame->rgba), frame->rgba.size() / 4 / 3);
        EXPECT_FALSE(samples_kept_at(*b->scene, width, height));
    }
}

// A single-sample clipmap frame counts every fragment it rasterises as one
// it shades: shaded from the samples it counts them in the write pass, so
// its counts are the forward frame's, and so is its picture. Each case draws
// twice and keeps the second frame: two-phase culling tests against the
// previous frame's depth, which is then the same view's.
TEST_P(SurfaceDeferredFrameTest, ClipmapFramesShowAndCountWhatForwardShadingShowsAndCounts) {
    FrameBench* b = frame_bench(GetParam());
    if (!b) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    if (!device_holds_surface_samples(b->scene->device()))
        GTEST_SKIP() << gpu::display_name(GetParam()) << " cannot hold the surface samples";
    const std::uint32_t n = 32, width = 40, height = 28;
    const std::vector<float> heights = terrain_hill_heights(n);
    struct Case {
        const char* name;
        std::function<void(terrain::params::TerrainParams&)> set;
        bool sky = false;
    };
    // The first case shows the terrain over the clear colour; the sky's
    // case covers the same pixels with terrain.
    const Case cases[] = {
        {"the base mesh drawn directly", [](auto& p) { p.culling = "none"; }},
        {"the selection's indirect draws", [](auto& p) { p.culling = "frustum"; }},
        {"both phases of occlusion culling", [](auto& p) { p.culling = "hzb_two_phase"; }},
        {"sky with aerial perspective",
         [](auto& p) {
             p.culling = "none";
             p.decoded.sky.enabled = true;
         },
         true},
        // The write pass counts the fragments it then discards, as the
        // forward pass does.
        {"no data at the field's corners",
         [](auto& p) {
             p.culling = "frustum";
             p.nodata_height_below = 1e-4f;
         }},
    };
    const auto second_frame = [&](const terrain::params::TerrainParams& params)
        -> std::pair<Result<RenderedTerrainFrame>, terrain::frame_counters::VisibilityStats> {
        auto first = render_terrain_frame_rgba(*b, params, heights, n);
        if (!first) return {std::move(first), terrain::frame_counters::VisibilityStats{}};
        auto second = render_terrain_frame_rgba(*b, params, heights, n);
        return {std::move(second), terrain::frame_counters::last_visibility_stats()};
    };
    std::size_t terrain_pixels = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terrain::params::TerrainParams params = terrain_hill_params(width, height);
        params.camera_mode = "clipmap:zup";
        // No sun shadows: their clipmap casters would stay on the shared scene.
        params.decoded.shadows.enabled = false;
        c.set(params);
        auto [deferred, deferred_counts] = second_frame(params);
        ASSERT_TRUE(deferred.ok()) << deferred.error().full_text();
        ASSERT_TRUE(std::holds_alternative<ClipmapGeometry>(*b->scene->geometry_provider));
        EXPECT_TRUE(samples_kept_at(*b->scene, width, height));
        b->scene->surface_samples.samples.reset();
        std::optional<std::pair<Result<RenderedTerrainFrame>, terrain::frame_counters::VisibilityStats>> forward;
        {
            ForwardShadingOnly only(*b->scene);
            forward.emplace(second_frame(params));
        }
        ASSERT_TRUE(forward->first.ok()) << forward->first.error().full_text();
        EXPECT_FALSE(samples_kept_at(*b->scene, width, height)) << "the forward frame made no samples";
        save_terrain_test_png(std::string("surface_deferred_clipmap_") + std::to_string(&c - cases) + ".png",
                              deferred->rgba, width, height);
        if (&c == cases) terrain_pixels = covered_pixels(deferred->rgba);
        const std::size_t covered = c.sky ? terrain_pixels : covered_pixels(deferred->rgba);
        EXPECT_GT(covered, deferred->rgba.size() / 4 / 5) << "the hill covers a good part of the frame";
        EXPECT_EQ(deferred->rgba, forward->first->rgba);
        const terrain::frame_counters::VisibilityStats& forward_counts = forward->second;
        // Every terrain pixel was rasterised at least once, and counted as a
        // forward shading; no identities were written.
        EXPECT_GE(forward_counts.forward_material_invocations, covered);
        EXPECT_EQ(forward_counts.material_invocations, forward_counts.forward_material_invocations);
        EXPECT_EQ(forward_counts.visible_pixels, 0u);
        EXPECT_EQ(forward_counts.background_pixels, width * height);
        EXPECT_EQ(deferred_counts, forward_counts);
    }
}

// A planetary clipmap shades with each vertex's own up, which the samples
// do not carry: its frames shade forward.
TEST_P(SurfaceDeferredFrameTest, OnlyFlatClipmapsShadeFromTheSamples) {
    FrameBench* b = frame_bench(GetParam());
    if (!b) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    terrain::params::TerrainParams params = terrain_hill_params(16, 12);
    params.camera_mode = "clipmap:zup";
    params.culling = "none";
    params.decoded.shadows.enabled = false;
    auto frame = render_terrain_frame_rgba(*b, params, terrain_hill_heights(16), 16);
    ASSERT_TRUE(frame.ok()) << frame.error().full_text();
    // The frame's own decision, made on the scene's clipmap as drawn and
    // then with a globe frame put on it.
    RenderTargets targets;
    targets.internal_width = 16;
    targets.internal_height = 12;
    const TerrainProgramFeatures features = kDefaultFrameTerrainPaths;
    ClipmapGeometry& clipmap = std::get<ClipmapGeometry>(*b->scene->geometry_provider);
    EXPECT_TRUE(clipmap_draws_surface_samples(clipmap));
    EXPECT_TRUE(frame_shades_surface_deferred(*b->scene, targets, features));
    auto globe = terrain::globe::GlobeFrame::globe({6371000.0, 0.0, 0.0}, 6371000.0);
    ASSERT_TRUE(globe.ok());
    clipmap.globe_frame = *globe;
    EXPECT_FALSE(clipmap_draws_surface_samples(clipmap));
    EXPECT_FALSE(frame_shades_surface_deferred(*b->scene, targets, features));
    b->scene->geometry_provider.reset();  // no later frame may draw it
}

template <class Variants>
std::set<TerrainProgramFeatures> keys_of(const Variants& variants) {
    std::set<TerrainProgramFeatures> keys;
    for (const auto& [features, pipeline] : variants) keys.insert(features);
    return keys;
}

// A new scene holds and begins no program. Its first frame comes with both
// of its own (foreseen, so nothing is left compiling once it is drawn); a
// frame of other shading shares the write program (the same for both) and
// adds only its own shading program. No frame here shades forward.
TEST_P(SurfaceDeferredFrameTest, AFrameBringsItsProgramsAndAFrameOfOtherShadingSharesTheWriteProgram) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    if (!device_holds_surface_samples(shared->scene->device()))
        GTEST_SKIP() << gpu::display_name(GetParam()) << " cannot hold the surface samples";
    auto own = TerrainScene::create(shared->scene->device(), shared->scene->queue(), shared->scene->adapter());
    ASSERT_TRUE(own.ok()) << own.error().message();
    TerrainScene& scene = **own;
    PipelineCache& cache = scene.pipeline_cache;
    FrameBench bench{&scene, shared->ibl};
    ASSERT_TRUE(cache.surface_write.empty() && cache.surface_shade.empty() && cache.foreseen_surface.empty());
    const std::uint32_t n = 32, width = 24, height = 16;
    const std::vector<float> heights = terrain_hill_heights(n);

    terrain::params::TerrainParams sky = terrain_hill_params(width, height);
    sky.decoded.sky.enabled = true;
    auto with_sky = render_terrain_frame_rgba(bench, sky, heights, n);
    ASSERT_TRUE(with_sky.ok()) << with_sky.error().full_text();
    EXPECT_TRUE(cache.foreseen_surface.empty()) << "a foreseen program was left untaken";
    EXPECT_EQ(keys_of(cache.surface_write),
              std::set<TerrainProgramFeatures>{surface_write_program_features(kDefaultFrameTerrainPaths)});
    ASSERT_EQ(cache.surface_shade.size(), 1u);
    EXPECT_NE(cache.surface_shade.begin()->first, kDefaultFrameTerrainPaths);
    EXPECT_GT(covered_pixels(with_sky->rgba), with_sky->rgba.size() / 4 / 5);

    auto plain = render_terrain_frame_rgba(bench, terrain_hill_params(width, height), heights, n);
    ASSERT_TRUE(plain.ok()) << plain.error().full_text();
    EXPECT_EQ(cache.surface_write.size(), 1u);
    EXPECT_EQ(cache.surface_shade.size(), 2u);
    EXPECT_TRUE(cache.surface_shade.contains(kDefaultFrameTerrainPaths));
    EXPECT_TRUE(cache.main.empty()) << "a frame shaded forward";
    EXPECT_GT(covered_pixels(plain->rgba), plain->rgba.size() / 4 / 5);
}

// A frame foresees from its settings the deferred shading programs it
// draws with and starts them on side threads before it makes its inputs:
// on a new scene its draw takes each one it foresaw (none is left
// compiling) and makes no other, for the mesh grid under the sky as for the
// clipmap in sun shadows.
TEST_P(SurfaceDeferredFrameTest, FramesTakeTheProgramsTheirSettingsForesaw) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    if (!device_holds_surface_samples(shared->scene->device()))
        GTEST_SKIP() << gpu::display_name(GetParam()) << " cannot hold the surface samples";
    auto own = TerrainScene::create(shared->scene->device(), shared->scene->queue(), shared->scene->adapter());
    ASSERT_TRUE(own.ok()) << own.error().message();
    TerrainScene& scene = **own;
    PipelineCache& cache = scene.pipeline_cache;
    FrameBench bench{&scene, shared->ibl};
    const std::uint32_t n = 32, width = 24, height = 16;
    const std::vector<float> heights = terrain_hill_heights(n);
    auto flat_grey = render::material::MaterialSet::custom({0.6f, 0.6f, 0.6f}, 0.0f, 0.8f);
    ASSERT_TRUE(flat_grey.ok());
    struct Case {
        const char* name;
        std::function<void(terrain::params::TerrainParams&)> set;
    };
    const Case cases[] = {
        {"the mesh grid under the sky", [](auto& p) { p.decoded.sky.enabled = true; }},
        {"the clipmap in sun shadows under the sky",
         [](auto& p) {
             p.camera_mode = "clipmap:zup";
             p.culling = "none";
             p.decoded.sky.enabled = true;
             p.decoded.shadows.enabled = true;
             p.decoded.shadows.resolution = 256;
             p.decoded.shadows.cascades = 2;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terrain::params::TerrainParams params = terrain_hill_params(width, height);
        c.set(params);
        const TerrainFrameInputs in{&*flat_grey, shared->ibl, &params, FloatGrid{heights, n, n}, std::nullopt, 0.0f};
        const std::optional<ForeseenSurfacePrograms> foreseen = foresee_surface_programs(scene, in);
        ASSERT_TRUE(foreseen.has_value());
        const auto shades_before = keys_of(cache.surface_shade);
        auto frame = render_terrain_frame_rgba(bench, params, heights, n, nullptr, &*flat_grey);
        ASSERT_TRUE(frame.ok()) << frame.error().full_text();
        EXPECT_TRUE(cache.foreseen_surface.empty()) << "a foreseen program the frame did not draw with";
        auto shades = keys_of(cache.surface_shade);
        for (const TerrainProgramFeatures& kept : shades_before) shades.erase(kept);
        EXPECT_EQ(shades, std::set<TerrainProgramFeatures>{foreseen->features}) << describe(foreseen->features);
        const auto& writes = foreseen->geometry == SurfaceGeometry::clipmap ? cache.surface_write_clipmap
                                                                             : cache.surface_write;
        EXPECT_TRUE(writes.contains(surface_write_program_features(foreseen->features)));
        EXPECT_GT(covered_pixels(frame->rgba), frame->rgba.size() / 4 / 5);
        save_terrain_test_png(std::string("surface_deferred_foreseen_") + std::to_string(&c - cases) + ".png",
                              frame->rgba, width, height);
    }
}

// A frame with an image among its material layers shades forward, though
// its settings foresaw deferred shading: what it foresaw is let go once the
// frame is over, and the next frame foresees its own programs, compiles
// them on side threads and takes them. On a device of its own, so that no
// program the two frames need is kept from another test.
TEST_P(SurfaceDeferredFrameTest, AWrongForesightIsLetGoAndTheNextFrameForeseesAgain) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    if (!device_holds_surface_samples(shared->scene->device()))
        GTEST_SKIP() << gpu::display_name(GetParam()) << " cannot hold the surface samples";
    const gpu::Adapter& adapter = shared->scene->adapter();
    gpu::DeviceOptions options;
    options.label = "terrain test device of its own foresights";
    options.required_features = gpu::requestable_features(gpu::optional_features_in(gpu::adapter_features(adapter)));
    options.required_limits = *gpu::adapter_limits(adapter);
    auto device = gpu::request_device(adapter, options);
    ASSERT_TRUE(device.ok()) << device.error().full_text();
    auto own = TerrainScene::create(device->device(), device->queue(), adapter);
    ASSERT_TRUE(own.ok()) << own.error().message();
    TerrainScene& scene = **own;
    PipelineCache& cache = scene.pipeline_cache;
    auto maps = small_ibl_maps(scene);
    ASSERT_TRUE(maps.ok()) << maps.error().full_text();
    auto ibl = terrain_ibl_bind_group(scene, *maps, 0.3f, 0.0f);
    ASSERT_TRUE(ibl.ok()) << ibl.error().full_text();
    FrameBench bench{&scene, &ibl->group};
    const std::uint32_t n = 32, width = 24, height = 16;
    const std::vector<float> heights = terrain_hill_heights(n);

    // The default layers with a checker image for the rock.
    qv::testing::TempDir folder{"surface-deferred-image-layer"};
    ASSERT_TRUE(folder.ok());
    std::vector<std::uint8_t> checker(16 * 16 * 4, 255);
    for (std::size_t i = 0; i < 16 * 16; ++i) std::fill_n(checker.begin() + i * 4, 3, (i + i / 16) % 2 ? 210 : 30);
    ASSERT_TRUE(formats::files::write_png_rgba8_with_settings(folder.file("rock_albedo.png"), checker, 16, 16, {}).ok());
    auto image_layer = [&] {
        render::material::testing::ScopedMaterialDir dir(folder.path().string());
        return render::material::MaterialSet::terrain_default();
    }();
    ASSERT_TRUE(image_layer.ok()) << image_layer.error().message();
    auto flat_grey = render::material::MaterialSet::custom({0.6f, 0.6f, 0.6f}, 0.0f, 0.8f);
    ASSERT_TRUE(flat_grey.ok());

    terrain::params::TerrainParams under_sky = terrain_hill_params(width, height);
    under_sky.decoded.sky.enabled = true;
    const TerrainFrameInputs wrong_in{&*image_layer, &ibl->group, &under_sky, FloatGrid{heights, n, n}, std::nullopt,
                                      0.0f};
    const std::optional<ForeseenSurfacePrograms> wrong = foresee_surface_programs(scene, wrong_in);
    ASSERT_TRUE(wrong.has_value());
    const std::size_t started_before_wrong = gpu::side_compiles_started();
    auto textured = render_terrain_frame_rgba(bench, under_sky, heights, n, nullptr, &*image_layer);
    ASSERT_TRUE(textured.ok()) << textured.error().full_text();
    EXPECT_GT(gpu::side_compiles_started(), started_before_wrong) << "the first frame foresaw nothing";
    EXPECT_FALSE(cache.surface_shade.contains(wrong->features)) << "the image layer was shaded from the samples";
    EXPECT_FALSE(cache.main.empty()) << "the image layer was not shaded forward";
    // The wrong compiles end; the next foresight drops them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (gpu::side_compiles_running() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    terrain::params::TerrainParams shadowed = terrain_hill_params(width, height);
    shadowed.camera_mode = "clipmap:zup";
    shadowed.culling = "none";
    shadowed.decoded.shadows.enabled = true;
    shadowed.decoded.shadows.resolution = 256;
    shadowed.decoded.shadows.cascades = 2;
    const TerrainFrameInputs right_in{&*flat_grey, &ibl->group, &shadowed, FloatGrid{heights, n, n}, std::nullopt,
                                      0.0f};
    const std::optional<ForeseenSurfacePrograms> right = foresee_surface_programs(scene, right_in);
    ASSERT_TRUE(right.has_value());
    ASSERT_NE(right->features, wrong->features);
    const std::size_t started_before_right = gpu::side_compiles_started();
    auto deferred = render_terrain_frame_rgba(bench, shadowed, heights, n, nullptr, &*flat_grey);
    ASSERT_TRUE(deferred.ok()) << deferred.error().full_text();
    // Its write and shading programs, both new to the scene, compiled on the side.
    EXPECT_EQ(gpu::side_compiles_started(), started_before_right + 2) << "the next frame did not foresee";
    EXPECT_TRUE(cache.foreseen_surface.empty()) << "a foreseen program was left untaken, or a wrong one kept";
    EXPECT_TRUE(cache.surface_shade.contains(right->features));
    EXPECT_TRUE(cache.surface_write_clipmap.contains(surface_write_program_features(right->features)));
    EXPECT_GT(covered_pixels(deferred->rgba), deferred->rgba.size() / 4 / 5);
    save_terrain_test_png("surface_deferred_foreseen_again_textured.png", textured->rgba, width, height);
    save_terrain_test_png("surface_deferred_foreseen_again.png", deferred->rgba, width, height);
}

// The clipmap write program's warm-up: on a device that compiles shaders at
// their first draw, the first clipmap frame shaded through the samples draws
// once with its write program before it makes its inputs. It warms up once
// (the frame holds the program after it), never on a device that compiles
// at pipeline creation, and the frame shows byte for byte the picture of the
// same frame on a scene that made its write program before, without one:
// for heights whose sides are powers of two and for heights whose sides are
// not (the stand-in follows the frame's shape).
TEST_P(SurfaceDeferredFrameTest, TheFirstClipmapFrameWarmsItsWriteProgramUpAndShowsThePictureOfOneWithout) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    if (!device_holds_surface_samples(shared->scene->device()))
        GTEST_SKIP() << gpu::display_name(GetParam()) << " cannot hold the surface samples";
    const auto info = gpu::adapter_info(shared->scene->adapter());
    ASSERT_TRUE(info.ok());
    const bool software = info->device_type == gpu::DeviceType::Cpu;
    auto flat_grey = render::material::MaterialSet::custom({0.6f, 0.6f, 0.6f}, 0.0f, 0.8f);
    ASSERT_TRUE(flat_grey.ok());
    const std::uint32_t width = 24, height = 16;
    for (const std::uint32_t n : {32u, 33u}) {
        SCOPED_TRACE("heights of side " + std::to_string(n));
        const std::vector<float> heights = terrain_hill_heights(n);
        terrain::params::TerrainParams params = terrain_hill_params(width, height);
        params.camera_mode = "clipmap:zup";
        params.culling = "none";
        const auto render_on = [&](TerrainScene& scene) {
            FrameBench bench{&scene, shared->ibl};
            return render_terrain_frame_rgba(bench, params, heights, n, nullptr, &*flat_grey);
        };
        const auto new_scene = [&] {
            return TerrainScene::create(shared->scene->device(), shared->scene->queue(), shared->scene->adapter());
        };
        auto warmed = new_scene();
        ASSERT_TRUE(warmed.ok()) << warmed.error().message();
        const TerrainFrameInputs in{&*flat_grey, shared->ibl, &params, FloatGrid{heights, n, n}, std::nullopt, 0.0f};
        const std::optional<ForeseenSurfacePrograms> foreseen = foresee_surface_programs(**warmed, in);
        ASSERT_TRUE(foreseen.has_value());
        ASSERT_EQ(foreseen->geometry, SurfaceGeometry::clipmap);
        EXPECT_EQ(clipmap_surface_write_warm_up_helps(**warmed, foreseen->features), software)
            << "a warm-up helps only where shaders compile at their first draw";
        auto first = render_on(**warmed);
        ASSERT_TRUE(first.ok()) << first.error().full_text();
        EXPECT_EQ((*warmed)->pipeline_cache.surface_write_warm_ups, software ? 1u : 0u);
        EXPECT_TRUE(surface_write_program_made(**warmed, foreseen->features, SurfaceGeometry::clipmap));
        EXPECT_FALSE(clipmap_surface_write_warm_up_helps(**warmed, foreseen->features));
        auto again = render_on(**warmed);
        ASSERT_TRUE(again.ok()) << again.error().full_text();
        EXPECT_EQ((*warmed)->pipeline_cache.surface_write_warm_ups, software ? 1u : 0u) << "a later frame warmed up";

        // The same frame on a scene whose write program was made before its
        // first frame: nothing to warm up.
        auto unwarmed = new_scene();
        ASSERT_TRUE(unwarmed.ok()) << unwarmed.error().message();
        ASSERT_TRUE(surface_write_program(**unwarmed, foreseen->features, SurfaceGeometry::clipmap).ok());
        EXPECT_FALSE(clipmap_surface_write_warm_up_helps(**unwarmed, foreseen->features));
        auto without = render_on(**unwarmed);
        ASSERT_TRUE(without.ok()) << without.error().full_text();
        EXPECT_EQ((*unwarmed)->pipeline_cache.surface_write_warm_ups, 0u);
        EXPECT_EQ(first->rgba, without->rgba);
        EXPECT_EQ(again->rgba, without->rgba);
        // The hill covers the middle of the picture.
        EXPECT_GT(covered_pixels(first->rgba), first->rgba.size() / 4 / 5);
        save_terrain_test_png("surface_write_warm_up_" + std::to_string(n) + ".png", first->rgba, width, height);
        save_terrain_test_png("surface_write_warm_up_without_" + std::to_string(n) + ".png", without->rgba, width,
                              height);
    }
}

// The shading program's warm-up: on a device that compiles shaders at their
// first draw, the first clipmap frame shaded through the samples draws once
// with its foreseen shading program, from a side thread, over stand-ins
// formatted as the frame's bindings (its real material textures, shadow
// atlas, reflection target and samples; sky and aerial tables whose sides
// follow the frame's). The frame then shows byte for byte the picture of
// the same frame on a scene that made its shading program before (where
// nothing is warmed up), for heights of both kinds of side, in sun shadows
// under the sky and without; a later frame warms up nothing.
TEST_P(SurfaceDeferredFrameTest, TheFirstClipmapFrameWarmsItsShadingProgramUpAndShowsThePictureOfOneWithout) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    if (!device_holds_surface_samples(shared->scene->device()))
        GTEST_SKIP() << gpu::display_name(GetParam()) << " cannot hold the surface samples";
    const auto info = gpu::adapter_info(shared->scene->adapter());
    ASSERT_TRUE(info.ok());
    const bool software = info->device_type == gpu::DeviceType::Cpu;
    auto flat_grey = render::material::MaterialSet::custom({0.6f, 0.6f, 0.6f}, 0.0f, 0.8f);
    ASSERT_TRUE(flat_grey.ok());
    struct Case {
        const char* name;
        std::uint32_t n;
        bool sun_and_sky;
    };
    const Case cases[] = {
        {"no shadows, no sky, heights of side 33", 33, false},
        {"sun shadows under the sky, heights of side 32", 32, true},
    };
    const std::uint32_t width = 24, height = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> heights = terrain_hill_heights(c.n);
        terrain::params::TerrainParams params = terrain_hill_params(width, height);
        params.camera_mode = "clipmap:zup";
        params.culling = "none";
        params.decoded.shadows.enabled = c.sun_and_sky;
        params.decoded.sky.enabled = c.sun_and_sky;
        if (c.sun_and_sky) {
            params.decoded.shadows.resolution = 256;
            params.decoded.shadows.cascades = 2;
            params.decoded.sky.aerial_perspective = true;
        }
        const auto render_on = [&](TerrainScene& scene) {
            FrameBench bench{&scene, shared->ibl};
            return render_terrain_frame_rgba(bench, params, heights, c.n, nullptr, &*flat_grey);
        };
        const auto new_scene = [&] {
            return TerrainScene::create(shared->scene->device(), shared->scene->queue(), shared->scene->adapter());
        };
        auto warmed = new_scene();
        ASSERT_TRUE(warmed.ok()) << warmed.error().message();
        const TerrainFrameInputs in{&*flat_grey, &shared->ibl_group(), &params, FloatGrid{heights, c.n, c.n},
                                    std::nullopt, 0.0f};
        const std::optional<ForeseenSurfacePrograms> foreseen = foresee_surface_programs(**warmed, in);
        ASSERT_TRUE(foreseen.has_value());
        ASSERT_EQ(foreseen->geometry, SurfaceGeometry::clipmap);
        EXPECT_TRUE(surface_shade_warm_up_stands_in_for(in, foreseen->features));
        EXPECT_EQ(surface_shade_warm_up_helps(**warmed, foreseen->features), software)
            << "a warm-up helps only where shaders compile at their first draw";
        auto first = render_on(**warmed);
        ASSERT_TRUE(first.ok()) << first.error().full_text();
        EXPECT_EQ((*warmed)->pipeline_cache.surface_shade_warm_ups, software ? 1u : 0u);
        // The program warmed up is the one the frame drew with: the scene holds no other.
        EXPECT_TRUE(surface_shade_program_made(**warmed, foreseen->features));
        EXPECT_EQ((*warmed)->pipeline_cache.surface_shade.size(), 1u);
        auto again = render_on(**warmed);
        ASSERT_TRUE(again.ok()) << again.error().full_text();
        EXPECT_EQ((*warmed)->pipeline_cache.surface_shade_warm_ups, software ? 1u : 0u) << "a later frame warmed up";

        // The same frame on a scene that made its shading program first.
        auto unwarmed = new_scene();
        ASSERT_TRUE(unwarmed.ok()) << unwarmed.error().message();
        ASSERT_TRUE(start_foreseen_surface_programs(**unwarmed, foreseen->features, SurfaceGeometry::clipmap));
        SurfaceShadeProgram made;
        while ((made = surface_shade_program_if_compiled(**unwarmed, foreseen->features)).state ==
               SurfaceShadeProgram::State::compiling)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(made.state, SurfaceShadeProgram::State::taken);
        settle_foreseen_surface_programs(**unwarmed);
        EXPECT_FALSE(surface_shade_warm_up_helps(**unwarmed, foreseen->features));
        auto without = render_on(**unwarmed);
        ASSERT_TRUE(without.ok()) << without.error().full_text();
        EXPECT_EQ((*unwarmed)->pipeline_cache.surface_shade_warm_ups, 0u);
        EXPECT_EQ(first->rgba, without->rgba);
        EXPECT_EQ(again->rgba, without->rgba);
        EXPECT_GT(covered_pixels(first->rgba), first->rgba.size() / 4 / 5);
        const std::string suffix = c.sun_and_sky ? "sun_sky" : "plain";
        save_terrain_test_png("surface_shade_warm_up_" + suffix + ".png", first->rgba, width, height);
        save_terrain_test_png("surface_shade_warm_up_without_" + suffix + ".png", without->rgba, width, height);
    }
}

// Layers of images are shaded forward: their first clipmap frame warms no
// shading program up and keeps no samples at its size.
TEST_P(SurfaceDeferredFrameTest, AFirstClipmapFrameOfImageLayersWarmsNoShadingUpAndKeepsNoSamples) {
    FrameBench* shared = frame_bench(GetParam());
    if (!shared) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here";
    if (!device_holds_surface_samples(shared->scene->device()))
        GTEST_SKIP() << gpu::display_name(GetParam()) << " cannot hold the surface samples";
    qv::testing::TempDir folder{"surface-shade-warm-up-image-layer"};
    ASSERT_TRUE(folder.ok());
    std::vector<std::uint8_t> checker(16 * 16 * 4, 255);
    for (std::size_t i = 0; i < 16 * 16; ++i) std::fill_n(checker.begin() + i * 4, 3, (i + i / 16) % 2 ? 210 : 30);
    ASSERT_TRUE(formats::files::write_png_rgba8_with_settings(folder.file("rock_albedo.png"), checker, 16, 16, {}).ok());
    auto image_layer = [&] {
        render::material::testing::ScopedMaterialDir dir(folder.path().string());
        return render::material::MaterialSet::terrain_default();
    }();
    ASSERT_TRUE(image_layer.ok()) << image_layer.error().message();
    const std::uint32_t n = 32, width = 26, height = 14;
    const std::vector<float> heights = terrain_hill_heights(n);
    terrain::params::TerrainParams params = terrain_hill_params(width, height);
    params.camera_mode = "clipmap:zup";
    params.culling = "none";
    auto scene = TerrainScene::create(shared->scene->device(), shared->scene->queue(), shared->scene->adapter());
    ASSERT_TRUE(scene.ok()) << scene.error().message();
    FrameBench bench{&**scene, shared->ibl};
    auto frame = render_terrain_frame_rgba(bench, params, heights, n, nullptr, &*image_layer);
    ASSERT_TRUE(frame.ok()) << frame.error().full_text();
    EXPECT_EQ((*scene)->pipeline_cache.surface_shade_warm_ups, 0u);
    EXPECT_FALSE(samples_kept_at(**scene, width, height));
    EXPECT_GT(covered_pixels(frame->rgba), frame->rgba.size() / 4 / 5);
    save_terrain_test_png("surface_shade_warm_up_image_layers.png", frame->rgba, width, height);
}

QV_GPU_TEST_ON_BACKENDS(SurfaceDeferredFrameTest);

}  // namespace
}  // namespace qv::terrain::renderer
