// The fused render of views on the GPU: what a person sees of a splat over
// a terrain under the sun (its shadow, the planes at the hit), the outputs
// of a sequence, tiles that draw the whole image's samples, the passes of
// the certificate and the tracer check before anything else.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/memory/registry.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "repro/certificate/capture.hpp"
#include "trace/hybrid/fused_render_output.hpp"
#include "trace/hybrid/fused_sky.hpp"
#include "trace/hybrid/terrain_reference_render.hpp"
#include "fused_render_test_scenes.hpp"
#include "hybrid_test_fixtures.hpp"

namespace qv::trace::hybrid {
namespace {

using fused_scenes::FusedTracerTest;
using fused_scenes::TestSplat;

class FusedSequence : public FusedTracerTest {
protected:
    static Result<std::vector<FusedRenderOutput>> render(std::span<const FusedRenderDesc> views) {
        return tracer().render_fused_sequence(views, sky_);
    }
    static FusedRenderOutput render_one(const FusedRenderDesc& view) {
        auto out = render(std::span<const FusedRenderDesc>(&view, 1));
        EXPECT_TRUE(out.ok()) << out.error().full_text();
        return out.ok() ? std::move(out->front()) : FusedRenderOutput{};
    }
};

float luminance_at(const FusedRenderOutput& out, std::uint32_t x, std::uint32_t y) {
    const std::size_t p = (std::size_t{y} * out.width + x) * 3;
    return 0.2126f * out.planes.radiance[p] + 0.7152f * out.planes.radiance[p + 1] +
           0.0722f * out.planes.radiance[p + 2];
}

// Where the centre ray of pixel (x, y) of the top-down view meets y = 0.
std::array<float, 3> ground_point(const FusedRenderDesc& view, std::uint32_t x, std::uint32_t y) {
    const float half = std::tan(view.fov_y_deg * 0.5f * 3.14159265f / 180.0f) * view.cam_origin[1];
    const float nx = (static_cast<float>(x) + 0.5f) / static_cast<float>(view.width) * 2.0f - 1.0f;
    const float ny = (static_cast<float>(y) + 0.5f) / static_cast<float>(view.height) * 2.0f - 1.0f;
    return {nx * half, 0.0f, ny * half};  // image down is +z
}

// A splat of radius 0.4 hangs 3 above a flat grey terrain; the sun stands
// 45 degrees up in the +x direction, so the splat's shadow falls 3 to the
// -x side of the point below it: around pixel column 5 of the 32 x 32
// top-down view, rows 15 and 16, while the mirror place at +x is lit.
struct OccluderCase {
    const char* name;
    std::uint8_t hit_kind;              // what the camera sees below it
    std::size_t transmittance_channel;  // the occluder's factor of the sun's transmittance
    // Bounds in the shadow: the sun's transmittance (and the direct light's
    // fraction), the final reservoir's visibility, the radiance's fraction
    // of the lit place. A sphere's coverage falls off toward its rim, so a
    // point's shadow is paler than a dense splat's.
    float transmittance;
    float visibility;
    float radiance_ratio;
    // The self-intersection bias at the occluder: two of the splat's sigmas,
    // one of the point's radii (the fusion defaults).
    float self_bias;
};

class FusedOccluderShadow : public FusedSequence, public ::testing::WithParamInterface<OccluderCase> {};

// A splat of radius 0.4 (or a LiDAR point of that radius) hangs 3 above a
// flat grey terrain; the sun stands 45 degrees up in the +x direction, so
// the shadow falls 3 to the -x side of the point below it: around pixel
// column 5 of the 32 x 32 top-down view, rows 15 and 16, while the mirror
// place at +x is lit.
TEST_P(FusedOccluderShadow, FallsAwayFromTheSunWhereTheGeometryPredicts) {
    const OccluderCase& c = GetParam();
    auto scene = c.hit_kind == 4 ? fused_scenes::splat_scene({{TestSplat{{0.0f, 3.0f, 0.0f}, 0.4f, 1.0f}}})
                                 : fused_scenes::point_scene({{0.0f, 3.0f, 0.0f}}, 0.4f);
    FusedRenderDesc view = fused_scenes::top_down_view(scene, fused_scenes::flat_terrain(17), 32);
    view.aovs = true;
    const FusedRenderOutput out = render_one(view);
    ASSERT_EQ(out.planes.rgba.size(), 32u * 32 * 4);
    fused_scenes::save_rgba_png(std::string("fused_shadow_") + c.name + ".png", out.planes.rgba, 32, 32);
    const FusedPlanes& p = out.planes;
    for (std::size_t i = 0; i < 32u * 32; ++i) EXPECT_EQ(p.rgba[4 * i + 3], 255) << i;

    // The splat is seen below the camera, the terrain everywhere else.
    EXPECT_EQ(p.hit_kind[16 * 32 + 16], c.hit_kind);
    EXPECT_NEAR(p.self_bias[16 * 32 + 16], c.self_bias, 1e-3f);
    for (const std::uint32_t corner : {0u, 31u, 31u * 32, 32u * 32 - 1}) EXPECT_EQ(p.hit_kind[corner], 3);

    // Flat terrain lit at 45 degrees: albedo 0.5 x intensity 3 x cos 45.
    const float lit_direct = 0.5f * 3.0f * std::sqrt(0.5f);
    for (const std::uint32_t y : {15u, 16u}) {
        const std::size_t shadow = y * 32 + 5;
        const std::size_t lit = y * 32 + 26;  // the same distance on the sun's side
        EXPECT_EQ(p.hit_kind[shadow], 3);
        EXPECT_LT(p.transmittance[4 * shadow], c.transmittance);
        for (std::size_t k = 1; k < 4; ++k) {
            // Only the occluder's own factor is dark; the flat terrain shades nothing.
            if (k == c.transmittance_channel) EXPECT_LT(p.transmittance[4 * shadow + k], c.transmittance);
            else EXPECT_FLOAT_EQ(p.transmittance[4 * shadow + k], 1.0f) << k;
        }
        EXPECT_LT(p.direct[3 * shadow], c.transmittance * lit_direct);
        EXPECT_LT(p.reservoir_visibility[shadow], c.visibility);
        EXPECT_LT(luminance_at(out, 5, y), c.radiance_ratio * luminance_at(out, 26, y));
        EXPECT_FLOAT_EQ(p.transmittance[4 * lit], 1.0f);
        EXPECT_NEAR(p.direct[3 * lit], lit_direct, 0.01f * lit_direct);
        EXPECT_FLOAT_EQ(p.reservoir_visibility[lit], 1.0f);
    }
    // Every terrain pixel: the hit where its centre ray meets the plane,
    // the plane's normal and the sun's cosine, its distance as depth.
    std::size_t terrain_pixels = 0;
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            const std::size_t i = y * 32 + x;
            EXPECT_TRUE(p.reservoir_visibility[i] == -1.0f ||
                        (p.reservoir_visibility[i] >= 0.0f && p.reservoir_visibility[i] <= 1.0f));
            if (p.hit_kind[i] != 3) continue;
            ++terrain_pixels;
            const std::array<float, 3> g = ground_point(view, x, y);
            EXPECT_NEAR(p.position[3 * i], g[0], 1e-3f);
            EXPECT_NEAR(p.position[3 * i + 1], 0.0f, 1e-4f);
            EXPECT_NEAR(p.position[3 * i + 2], g[2], 1e-3f);
            EXPECT_NEAR(p.normal[3 * i + 1], 1.0f, 1e-4f);
            EXPECT_NEAR(p.sun_cosine[i], std::sqrt(0.5f), 1e-3f);
            EXPECT_NEAR(p.depth[i], std::sqrt(g[0] * g[0] + g[2] * g[2] + 144.0f), 2e-2f);
            EXPECT_NEAR(p.albedo[3 * i], 0.5f, 1e-3f);
        }
    EXPECT_GT(terrain_pixels, 32u * 32 - 100);
    EXPECT_GT(out.reservoir_valid_count, 0u);
    // The one page was missed by the first G-buffer round and loaded once.
    EXPECT_EQ(out.paging.loads, 1u);
    EXPECT_EQ(out.paging.resident_pages, 1u);
    EXPECT_EQ(out.restarts, 0u);
    EXPECT_EQ(out.stale_frames, 0u);
}

INSTANTIATE_TEST_SUITE_P(Occluders, FusedOccluderShadow,
                         ::testing::Values(OccluderCase{"splat", 4, 1, 0.1f, 0.1f, 0.3f, 0.8f},
                                           OccluderCase{"lidar_point", 5, 2, 0.3f, 0.6f, 0.5f, 0.4f}),
                         [](const ::testing::TestParamInfo<OccluderCase>& info) {
                             return std::string(info.param.name);
                         });

// Without a terrain the kernel binds a flat placeholder that nothing hits.
TEST_F(FusedSequence, WithoutATerrainOnlyTheSplatIsHit) {
    FusedRenderDesc view = fused_scenes::top_down_view(
        fused_scenes::splat_scene({{TestSplat{{0.0f, 3.0f, 0.0f}, 0.4f, 1.0f}}}), nullptr, 16);
    view.aovs = true;
    const FusedRenderOutput out = render_one(view);
    ASSERT_EQ(out.planes.hit_kind.size(), 16u * 16);
    fused_scenes::save_rgba_png("fused_splat_no_terrain.png", out.planes.rgba, 16, 16);
    EXPECT_EQ(out.planes.hit_kind[8 * 16 + 8], 4);
    for (const std::uint32_t corner : {0u, 15u, 15u * 16, 16u * 16 - 1}) {
        EXPECT_EQ(out.planes.hit_kind[corner], 0);
        EXPECT_EQ(out.planes.reservoir_visibility[corner], -1.0f);
    }
    EXPECT_FALSE(out.terrain_minmax_f16);
}

// Three views of one scene, no auxiliary planes, one frame each.
TEST_F(FusedSequence, ThreeViewsGiveThreeOutputsWithTheSequencesMemoryFigures) {
    auto scene = fused_scenes::splat_scene({{TestSplat{{0.0f, 1.0f, 0.0f}, 0.3f, 1.0f}}});
    // (A half-precision pyramid would cost lavapipe a fresh kernel compile
    // of many seconds, so the flag is seen only in its full-precision form.)
    auto terrain = fused_scenes::flat_terrain(9);
    std::vector<FusedRenderDesc> views;
    for (int k = 0; k < 3; ++k) {
        FusedRenderDesc v = fused_scenes::top_down_view(scene, terrain, 8, 8.0f + static_cast<float>(k));
        v.frames = 1;
        v.seed = static_cast<std::uint32_t>(k);
        views.push_back(v);
    }
    // A separately made equal terrain is the same terrain.
    views[2].terrain = std::make_shared<const points::splat::FusedTerrainDesc>(*terrain);
    auto outs = render(views);
    ASSERT_TRUE(outs.ok()) << outs.error().full_text();
    ASSERT_EQ(outs->size(), 3u);
    const FusedRenderOutput& first = outs->front();
    EXPECT_GT(first.peak_total_bytes, 0u);
    EXPECT_GE(first.peak_total_bytes, first.peak_host_visible_bytes);
    EXPECT_EQ(first.tracker_limit_bytes, foundation::memory::ResourceRegistry::global().limit_bytes());
    EXPECT_GE(first.terrain_bytes, 256u * 128 * 16);
    for (const FusedRenderOutput& out : *outs) {
        EXPECT_EQ(out.peak_host_visible_bytes, first.peak_host_visible_bytes);
        EXPECT_EQ(out.peak_device_local_bytes, first.peak_device_local_bytes);
        EXPECT_EQ(out.peak_total_bytes, first.peak_total_bytes);
        EXPECT_EQ(out.tracker_host_visible_bytes, first.tracker_host_visible_bytes);
        EXPECT_EQ(out.tracker_peak_host_visible_bytes, first.tracker_peak_host_visible_bytes);
        EXPECT_EQ(out.tracker_limit_bytes, first.tracker_limit_bytes);
        EXPECT_EQ(out.terrain_bytes, first.terrain_bytes);
        EXPECT_EQ(out.variance, 0.0f);
        EXPECT_EQ(out.frames, 1u);
        EXPECT_EQ(out.tiles, 1u);
        EXPECT_EQ(out.reservoir_valid_count, 0u);
        EXPECT_EQ(out.page_count, 1u);
        EXPECT_EQ(out.logical_primitives, 1u);
        EXPECT_GT(out.tlas_node_count, 0u);
        EXPECT_FALSE(out.terrain_minmax_f16);
        EXPECT_EQ(out.planes.rgba.size(), 8u * 8 * 4);
        EXPECT_EQ(out.planes.radiance.size(), 8u * 8 * 3);
        for (const auto* plane : {&out.planes.albedo, &out.planes.normal, &out.planes.depth, &out.planes.direct,
                                  &out.planes.transmittance, &out.planes.sun_cosine, &out.planes.self_bias,
                                  &out.planes.position, &out.planes.reservoir_visibility})
            EXPECT_TRUE(plane->empty());
        EXPECT_TRUE(out.planes.hit_kind.empty());
    }
    // The page stays resident from view to view: loaded once.
    EXPECT_EQ(outs->back().paging.loads, 1u);
    // Views of different heights see different images.
    EXPECT_NE(outs->at(0).planes.radiance, outs->at(2).planes.radiance);
}

// A 40 x 20 image in 16 x 16 tiles (edge tiles clipped) and in one tile:
// every tile draws the whole image's samples, so the images are equal.
TEST_F(FusedSequence, TilesGiveTheSameImageAsOneTile) {
    auto scene = fused_scenes::splat_scene({{TestSplat{{0.0f, 3.0f, 0.0f}, 0.4f, 1.0f}}});
    FusedRenderDesc view = fused_scenes::top_down_view(scene, fused_scenes::flat_terrain(17), 20);
    view.width = 40;
    const FusedRenderOutput whole = render_one(view);
    view.tile = std::pair{16u, 16u};
    const FusedRenderOutput tiled = render_one(view);
    fused_scenes::save_rgba_png("fused_tiled_40x20.png", tiled.planes.rgba, 40, 20);
    EXPECT_EQ(whole.tiles, 1u);
    EXPECT_EQ(tiled.tiles, 6u);
    ASSERT_EQ(whole.planes.rgba.size(), 40u * 20 * 4);
    EXPECT_EQ(tiled.planes.rgba, whole.planes.rgba);
    EXPECT_EQ(tiled.planes.radiance, whole.planes.radiance);
    // The tile reaching the image's right edge exactly is accepted; one
    // equal to the image is one tile.
    view.tile = std::pair{40u, 20u};
    EXPECT_EQ(render_one(view).tiles, 1u);
}

TEST_F(FusedSequence, TheCertificateListsTheGBufferOnceAndTheFramePassesOfAView) {
    FusedRenderDesc view =
        fused_scenes::top_down_view(fused_scenes::splat_scene({}), fused_scenes::flat_terrain(5), 4);
    view.frames = 3;
    auto capture = repro::certificate::begin_render_capture_with_resources("fused-sequence-passes");
    const std::size_t before = repro::certificate::recorded_passes().size();
    (void)render_one(view);
    const std::vector<repro::certificate::PassRecord> passes = repro::certificate::recorded_passes();
    ASSERT_EQ(passes.size(), before + 5);
    const char* labels[] = {"hybrid_pt.fused_gbuffer", "hybrid_pt.fused", "hybrid_pt.restir_temporal",
                            "hybrid_pt.restir_spatial", "hybrid_pt.fused_publish"};
    for (std::size_t k = 0; k < 5; ++k) {
        const repro::certificate::PassRecord& pass = passes[before + k];
        EXPECT_EQ(pass.label, labels[k]);
        // Timed (lavapipe has timestamps), each pass was measured once, in
        // the first frame; untimed, the frame passes count the frames.
        if (pass.gpu_ms > 0.0) EXPECT_EQ(pass.draw_calls, 1u) << pass.label;
        else EXPECT_EQ(pass.draw_calls, k == 0 ? 1u : 3u) << pass.label;
    }
}

class FusedTerrainNormals : public FusedSequence, public ::testing::WithParamInterface<bool> {};

// A plane rising 0.5 per unit along x: smooth or faceted, every terrain
// pixel shows the plane's normal and its cosine to the sun.
TEST_P(FusedTerrainNormals, OnATiltedPlaneAreThePlanesNormal) {
    auto terrain = std::make_shared<points::splat::FusedTerrainDesc>();
    terrain->width = terrain->height = 17;
    for (std::uint32_t z = 0; z < 17; ++z)
        for (std::uint32_t x = 0; x < 17; ++x) terrain->heights.push_back(0.5f * static_cast<float>(x));
    FusedRenderDesc view = fused_scenes::top_down_view(
        fused_scenes::splat_scene({}, points::splat::PagingPolicy::Exact, GetParam()), terrain, 12, 20.0f);
    view.aovs = true;
    view.frames = 1;
    const FusedRenderOutput out = render_one(view);
    ASSERT_EQ(out.planes.normal.size(), 12u * 12 * 3);
    const float len = std::sqrt(1.25f);
    const std::array<float, 3> n{-0.5f / len, 1.0f / len, 0.0f};
    const float cosine = (n[0] + n[1]) * std::sqrt(0.5f);  // sun 45 degrees up toward +x
    std::size_t terrain_pixels = 0;
    for (std::size_t i = 0; i < 12u * 12; ++i) {
        if (out.planes.hit_kind[i] != 3) continue;
        ++terrain_pixels;
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(out.planes.normal[3 * i + a], n[a], 1e-3f) << i;
        EXPECT_NEAR(out.planes.sun_cosine[i], cosine, 1e-3f) << i;
    }
    EXPECT_EQ(terrain_pixels, 12u * 12);
}

INSTANTIATE_TEST_SUITE_P(SmoothAndFaceted, FusedTerrainNormals, ::testing::Bool());

double mean_of(const std::vector<float>& values) {
    double sum = 0.0;
    for (const float v : values) sum += v;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// Rolling hills seen from the side, sky above them, the sun low enough to
// cast shadows: the fused render of the terrain alone and the terrain
// reference trace the same heightfield under the same sun; the reference
// gets the fused view's baked sky as its environment.
TEST_F(FusedSequence, ATerrainOnlyViewAgreesWithTheTerrainReferenceInMeanRadiance) {
    constexpr std::uint32_t kSamples = 17;
    auto terrain = std::make_shared<points::splat::FusedTerrainDesc>();
    terrain->width = terrain->height = kSamples;
    for (std::uint32_t z = 0; z < kSamples; ++z)
        for (std::uint32_t x = 0; x < kSamples; ++x)
            terrain->heights.push_back(1.5f + 1.5f * std::sin(0.6f * static_cast<float>(x)) *
                                                  std::cos(0.45f * static_cast<float>(z)));
    terrain->albedo_color = {0.45f, 0.4f, 0.35f};
    terrain->bilinear = false;
    FusedRenderDesc view;
    view.scene = fused_scenes::splat_scene({});
    view.terrain = terrain;
    view.cam_origin = {0.0f, 7.0f, 13.0f};
    view.cam_look_at = {0.0f, 1.0f, 0.0f};
    view.fov_y_deg = 50.0f;
    view.sun_azimuth_deg = 30.0f;
    view.sun_elevation_deg = 25.0f;
    view.sun_intensity = 2.5f;
    view.sun_color = {1.0f, 0.95f, 0.9f};
    view.sky_intensity = 0.6f;
    view.width = view.height = 24;
    view.spp = 4;
    view.frames = 4;
    view.seed = 3;
    const FusedRenderOutput fused = render_one(view);
    ASSERT_EQ(fused.planes.radiance.size(), 24u * 24 * 3);
    fused_scenes::save_rgba_png("fused_terrain_only.png", fused.planes.rgba, 24, 24);

    const std::array<float, 3> sun = render_fused::fused_sun_direction(view.sun_azimuth_deg, view.sun_elevation_deg);
    const render_fused::FusedSkyModel model = render_fused::fused_sky_model(view.sky_turbidity, view.sky_ground_albedo, sun);
    TerrainReferenceDesc reference;
    reference.heights = terrain->heights;
    reference.dem_width = reference.dem_height = kSamples;
    reference.albedo = terrain->albedo_color;
    reference.env_map = TerrainEnvMap{render_fused::bake_fused_sky(sky_.coefficients(model), model.ground_albedo, sun),
                                      render_fused::kFusedSkyWidth, render_fused::kFusedSkyHeight};
    reference.env_intensity = view.sky_intensity;
    reference.origin = view.cam_origin;
    reference.look_at = view.cam_look_at;
    reference.up = view.cam_up;
    reference.fov_y = view.fov_y_deg;
    reference.sun_azimuth_deg = view.sun_azimuth_deg;
    reference.sun_elevation_deg = view.sun_elevation_deg;
    reference.sun_intensity = view.sun_intensity;
    reference.sun_color = view.sun_color;
    reference.width = reference.full_width = view.width;
    reference.height = reference.full_height = view.height;
    reference.camera_flags = 1;
    reference.seed = view.seed;
    reference.spp = view.spp;
    reference.min_frames = reference.max_frames = view.frames;
    reference.variance_threshold = 1e30f;
    auto default_tracer = HybridPathTracer::create();
    ASSERT_TRUE(default_tracer.ok()) << default_tracer.error().display();
    auto expected = render_converged_terrain_reference(*default_tracer, reference);
    ASSERT_TRUE(expected.ok()) << expected.error().full_text();
    fused_scenes::save_rgba_png("terrain_reference_same_view.png", expected->rgba, 24, 24);
    const double fused_mean = mean_of(fused.planes.radiance);
    const double reference_mean = mean_of(expected->radiance);
    EXPECT_GT(reference_mean, 0.0);
    EXPECT_NEAR(fused_mean / reference_mean, 1.0, 0.05);
}

class FusedSequenceOnTheDefaultKernel : public fixtures::SharedTracerTest {};

TEST_F(FusedSequenceOnTheDefaultKernel, IsRefusedBeforeAnythingElseEvenWithoutViews) {
    const fused_scenes::HosekSkySource sky;
    FusedRenderDesc broken;  // every check of a view would fail
    broken.frames = 0;
    for (const std::vector<FusedRenderDesc>& views : {std::vector<FusedRenderDesc>{}, std::vector{broken}}) {
        auto refused = tracer_->render_fused_sequence(views, sky);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
        EXPECT_EQ(refused.error().message(),
                  "render_fused requires a tracer built with HybridPathTracer::new_fused(); this one was compiled "
                  "from the default hybrid kernel");
    }
}

// A caller's image size sets how much the outputs hold: one no process can
// hold is refused before any GPU work, not answered by a failed allocation.
TEST_F(FusedSequence, AnImageTooLargeToHoldIsRefusedBeforeAnyGpuWork) {
    FusedRenderDesc view =
        fused_scenes::top_down_view(fused_scenes::splat_scene({}), fused_scenes::flat_terrain(5), 1u << 20);
    view.tile = std::pair{16u, 16u};
    gpu::resources::shader_registry::open_shader_capture();
    auto refused = render(std::span<const FusedRenderDesc>(&view, 1));
    EXPECT_TRUE(gpu::resources::shader_registry::take_shader_capture()->empty());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Io);
    EXPECT_NE(refused.error().full_text().find("fused render planes of 17592186044416 bytes exceed the "),
              std::string::npos)
        << refused.error().full_text();
}

TEST_F(FusedSequence, ATerrainWithoutASceneIsRefusedBeforeAnyGpuWork) {
    const FusedRenderDesc view = fused_scenes::top_down_view(nullptr, fused_scenes::flat_terrain(5), 4);
    gpu::resources::shader_registry::open_shader_capture();
    auto refused = render(std::span<const FusedRenderDesc>(&view, 1));
    EXPECT_TRUE(gpu::resources::shader_registry::take_shader_capture()->empty());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(refused.error().message(),
              "fused render requires a fused scene; a terrain alone renders through an empty one");
}

TEST_F(FusedSequence, AFusedTracerRefusesAnEmptySequence) {
    auto refused = render({});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "render_fused_sequence requires at least one view");
}

}  // namespace
}  // namespace qv::trace::hybrid
