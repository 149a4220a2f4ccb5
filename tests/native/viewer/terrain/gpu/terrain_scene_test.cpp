// The viewer terrain scene on a headless device: loading GDAL-written DEMs
// (and refusing bad ones without touching the installed terrain), the
// snapshot and screen frames and their pictures, predicted pixel by pixel
// from the geometry, and the per-size targets. Set QV_TERRAIN_TEST_PNG_DIR
// to keep the pictures as PNG files.
#include "viewer/terrain/gpu/terrain_scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <tuple>

#include "foundation/core/degradation.hpp"
#include "foundation/memory/ledger.hpp"
#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/taa/gpu/taa_renderer.hpp"
#include "support/files.hpp"
#include "support/special_files.hpp"
#include "support/temp_dir.hpp"
#include "support/tiff_builder.hpp"
#include "viewer/terrain/dem_fixtures.hpp"
#include "viewer/terrain/gpu/terrain_scene_fixture.hpp"

namespace qv::viewer::terrain {
namespace {

using testing::dem_fixture;
using testing::Rgba;
using testing::TerrainSceneTest;

TEST_P(TerrainSceneTest, WithoutATerrainNothingIsDrawnOrReturned) {
    EXPECT_EQ(scene_->get_params(), std::nullopt);
    const camera::FrameCamera camera;
    auto target = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("test.target", 8, 8, WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment));
    ASSERT_TRUE(target);
    bool drew = true;
    std::optional<gpu::resources::TrackedTexture> image;
    run_commands([&](const gpu::CommandEncoder& encoder) {
        drew = scene_->render(encoder, target->create_view(), 8, 8, 0, camera);
        image = scene_->render_to_texture(encoder, WGPUTextureFormat_RGBA8Unorm, 8, 8, 0, camera);
    });
    EXPECT_FALSE(drew);
    EXPECT_FALSE(image);
    EXPECT_FALSE(scene_->snapshot_depth_texture());
    EXPECT_FALSE(scene_->depth_texture());
}

TEST_P(TerrainSceneTest, ANorthUpDemLoadsWhereItsTransformPutsIt) {
    ::testing::internal::CaptureStdout();
    load("north_up");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("[terrain] Height range: 100.0 to 226.0 (range: 126.0)\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("[terrain] Loaded 64x64 DEM, domain: 100.0..226.0, grid=64x64\n"), std::string::npos)
        << printed;
    const auto& t = scene_->terrain();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->origin, (std::array<double, 2>{500000.0, -4600000.0}));
    EXPECT_EQ(t->span, (std::array<double, 2>{640.0, 640.0}));
    EXPECT_EQ(t->index_count, 63u * 63u * 6u);
    EXPECT_EQ(t->generation, 1u);
    EXPECT_EQ(scene_->terrain_generation(), 1u);
    EXPECT_EQ(scene_->shadow_bind_group_generation(), 0u);
    EXPECT_EQ(t->heightmap_texture.spec().label, "terrain_viewer.heightmap");
    EXPECT_EQ(t->heightmap_texture.format(), WGPUTextureFormat_R32Float);
    ASSERT_TRUE(scene_->get_params());
    EXPECT_NE(scene_->get_params()->find(" fallback=false "), std::string::npos) << *scene_->get_params();

    load("no_transform");
    EXPECT_EQ(scene_->terrain()->origin, (std::array<double, 2>{0.0, 0.0}));
    EXPECT_EQ(scene_->terrain()->span, (std::array<double, 2>{64.0, 64.0}));
    EXPECT_NE(scene_->get_params()->find(" fallback=true "), std::string::npos);
    EXPECT_EQ(scene_->terrain_generation(), 2u);
}

TEST_P(TerrainSceneTest, HeightsFollowTheRulesAndBandOneIsTheTerrain) {
    load("heights");
    const auto& t = scene_->terrain();
    EXPECT_EQ(t->min_h, 5.0f);
    EXPECT_EQ(t->max_h, 7.0f);
    EXPECT_EQ(t->heights, (std::vector<float>{5, 5, -1000, 5, 7, 10000, 5, 6}));
    // 4 x 2 samples: a one-cell grid.
    EXPECT_EQ(t->index_count, 6u);

    load("two_bands");
    std::vector<float> band_one(16);
    for (int i = 0; i < 16; ++i) band_one[i] = static_cast<float>(i);
    EXPECT_EQ(scene_->terrain()->heights, band_one);
    EXPECT_EQ(scene_->terrain()->max_h, 15.0f);

    load("signed_bytes");
    EXPECT_EQ(scene_->terrain()->heights, (std::vector<float>{-3, -2, -1, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(scene_->terrain()->min_h, -3.0f);
}

class TerrainSceneRefusals : public TerrainSceneTest {
protected:
    void SetUp() override {
        TerrainSceneTest::SetUp();
        if (IsSkipped()) return;
        files_.emplace("terrain-refusals");
        ASSERT_TRUE(files_->ok());
    }
    std::optional<qv::testing::TempDir> files_;
};

TEST_P(TerrainSceneRefusals, ABadDemLeavesTheInstalledTerrainAsItWas) {
    load("north_up");
    const std::string params = *scene_->get_params();
    const auto* heightmap = scene_->terrain()->heightmap_texture.texture().get();

    // A header claiming 30000 x 30000 floats (3.6 GB) in a file of a few
    // hundred bytes: refused by the decode budget before anything is made.
    namespace tags = formats::tiff::testing::tiff_tags;
    formats::tiff::testing::TiffBuilder huge(false, false);
    huge.ifd()
        .longs(tags::kWidth, {30000})
        .longs(tags::kHeight, {30000})
        .shorts(tags::kBits, {32})
        .shorts(tags::kCompression, {8})
        .shorts(tags::kPhotometric, {1})
        .longs(tags::kStripOffsets, {0})
        .shorts(tags::kSamplesPerPixel, {1})
        .longs(tags::kRowsPerStrip, {30000})
        .longs(tags::kStripByteCounts, {8})
        .shorts(tags::kSampleFormat, {3});
    qv::testing::write_file(files_->file("huge.tif"), huge.build());
    ASSERT_TRUE(qv::testing::make_fifo(files_->path() / "pipe.tif"));

    const struct {
        std::string path;
        std::string refusal;
    } cases[] = {
        {dem_fixture("south_up"), "InvalidTransform: unsupported_axis_orientation: path=" + dem_fixture("south_up") +
                                      " coefficients=[10.0, 0.0, 500000.0, 0.0, 10.0, 4600000.0]"},
        {dem_fixture("rotated"), "InvalidTransform: unsupported_rotated_or_sheared_transform: path=" +
                                     dem_fixture("rotated") + " coefficients=[10.0, 2.0, 500000.0, 1.0, -10.0, 4600000.0]"},
        {"missing.tif", "NotFound: path not found: missing.tif"},
        {dem_fixture("no_valid"), "DEM has no valid height samples"},
        {files_->file("huge.tif"),
         "InvalidRaster: TIFF image of 30000x30000 pixels of 4 bytes each exceeds the decode budget of 268435456 bytes"},
        {files_->file("pipe.tif"), "Io: " + files_->file("pipe.tif") + " is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto loaded = scene_->load_terrain(c.path);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().display(), c.refusal);
        EXPECT_EQ(*scene_->get_params(), params);
        EXPECT_EQ(scene_->terrain_generation(), 1u);
        EXPECT_EQ(scene_->terrain()->heightmap_texture.texture().get(), heightmap);
    }
}

// Two flat plateaus, 64 x 64 samples in pixel units: columns 0-31 at 100
// (t = 0 of the ramp, green (0.2, 0.5, 0.2)), columns 32-63 at 110 (t = 1,
// snow (0.95, 0.95, 0.95)). Flat ground faces straight up, so the default
// sun (azimuth 135, elevation 35) gives ndotl = sin 35 = 0.5736, shadow
// mix(1, 0.5, 1 - ndotl) = 0.7868 and lit = 0.3 + 0.7 x ndotl x 0.7868
// = 0.6159: green (31, 79, 31) and snow (149, 149, 149) in RGBA8.
constexpr Rgba kLow{31, 79, 31, 255};
constexpr Rgba kHigh{149, 149, 149, 255};
constexpr Rgba kBackground{128, 179, 230, 255};  // (0.5, 0.7, 0.9)

TEST_P(TerrainSceneTest, TheTwoPlateausReadTheirRampColoursUnderTheDefaultSun) {
    load("plateaus");
    const TerrainValues& t = *scene_->terrain();
    // Heights at (h - min_h) x z_scale: the high plateau stands 10 up.
    EXPECT_EQ(t.cam_target, (std::array<double, 3>{32.0, 5.0, 32.0}));
    const camera::FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 160, h = 120;
    const auto rgba = snapshot(w, h, camera, "plateaus");
    ASSERT_EQ(rgba.size(), std::size_t{w} * h * 4);
    const auto low = project(camera, w, h, {16.0, 0.0, 32.0});
    const auto high = project(camera, w, h, {48.0, 10.0, 32.0});
    SCOPED_TRACE("low at " + std::to_string(low.first) + "," + std::to_string(low.second) + ", high at " +
                 std::to_string(high.first) + "," + std::to_string(high.second));
    expect_near(pixel(rgba, w, low), kLow);
    expect_near(pixel(rgba, w, high), kHigh);
    // The terrain seen from the south-west fills the middle; just above its
    // far (north-east) corner, and in the corners of the picture, the
    // background shows.
    const auto far_corner = project(camera, w, h, {64.0, 10.0, 0.0});
    const std::pair sky{far_corner.first, far_corner.second - 4};
    ASSERT_GE(sky.second, 0);
    ASSERT_LT(sky.first, int(w));
    for (const auto at : {sky, std::pair{0, 0}, std::pair{int(w) - 1, 0}, std::pair{0, int(h) - 1}})
        expect_near(pixel(rgba, w, at), kBackground, 1);
    EXPECT_TRUE(scene_->snapshot_depth_texture());
    EXPECT_EQ(scene_->snapshot_depth_texture()->spec().label, "terrain_viewer.snapshot_depth");
}

TEST_P(TerrainSceneTest, WaterAboveTheLowPlateauTakesTheWaterColour) {
    load("plateaus");
    scene_->terrain_values()->water_level = 105.0f;
    const camera::FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 160, h = 120;
    const auto rgba = snapshot(w, h, camera, "plateaus_water");
    // Water (0.2, 0.4, 0.6) x lit 0.6159 on flat ground, plus a highlight
    // that needs the reflected sun to point back at the anchor: from
    // (-16, 0, 0) relative to it the direction is +x, the reflected sun
    // (-0.579, 0.574, 0.579) turns away, so no highlight.
    expect_near(pixel(rgba, w, project(camera, w, h, {16.0, 0.0, 32.0})), {31, 63, 94, 255});
    expect_near(pixel(rgba, w, project(camera, w, h, {48.0, 10.0, 32.0})), kHigh);
}

TEST_P(TerrainSceneTest, TheScreenFrameDrawsTheSamePictureIntoTheTargetView) {
    load("plateaus");
    const camera::FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 96, h = 72;
    auto target = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("test.target", w, h, WGPUTextureFormat_RGBA8Unorm,
                                  static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                                WGPUTextureUsage_CopySrc)));
    ASSERT_TRUE(target);
    bool drew = false;
    run_commands([&](const gpu::CommandEncoder& encoder) {
        drew = scene_->render(encoder, target->create_view(), w, h, 0, camera);
    });
    ASSERT_TRUE(drew);
    auto rgba = gpu::read_texture(device(), queue(), target->texture(), 4);
    ASSERT_TRUE(rgba);
    keep_png("plateaus_screen", *rgba, w, h);
    expect_near(pixel(*rgba, w, project(camera, w, h, {16.0, 0.0, 32.0})), kLow);
    expect_near(pixel(*rgba, w, project(camera, w, h, {48.0, 10.0, 32.0})), kHigh);
    expect_near(pixel(*rgba, w, {0, 0}), kBackground, 1);
    ASSERT_TRUE(scene_->depth_texture());
    EXPECT_EQ(scene_->depth_texture()->size(), (gpu::Extent3D{w, h, 1}));
}

TEST_P(TerrainSceneTest, TheTemporalHistoryIsResetWheneverTheViewProjectionChanges) {
    load("plateaus");
    auto target = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("test.target", 16, 16, WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment));
    ASSERT_TRUE(target);
    const auto frame = [&](const camera::FrameCamera& camera) {
        run_commands([&](const gpu::CommandEncoder& encoder) {
            ASSERT_TRUE(scene_->render(encoder, target->create_view(), 16, 16, 0, camera));
        });
        return scene_->take_taa_history_reset();
    };
    camera::FrameCamera camera = orbit_camera();
    EXPECT_TRUE(frame(camera));   // the first frame has no history
    EXPECT_FALSE(frame(camera));  // an unchanged camera keeps it
    camera.eye[0] += 1.0;
    EXPECT_TRUE(frame(camera));
    // A snapshot in between, from elsewhere, is no screen frame.
    camera::FrameCamera elsewhere = camera;
    elsewhere.eye[1] += 5.0;
    snapshot(16, 16, elsewhere, "taa_snapshot");
    EXPECT_FALSE(frame(camera));
}

TEST_P(TerrainSceneTest, PerSizeTargetsAreMadeOnlyForANewSize) {
    ASSERT_TRUE(scene_->ensure_depth(32, 16));
    const auto* first = scene_->depth_texture()->texture().get();
    ASSERT_TRUE(scene_->ensure_depth(32, 16));
    EXPECT_EQ(scene_->depth_texture()->texture().get(), first);
    ASSERT_TRUE(scene_->ensure_depth(16, 32));
    EXPECT_EQ(scene_->depth_texture()->size(), (gpu::Extent3D{16, 32, 1}));
    EXPECT_EQ(scene_->depth_texture()->format(), WGPUTextureFormat_Depth32Float);

    ASSERT_TRUE(scene_->ensure_fallback_texture());
    const auto* fallback = scene_->fallback_texture()->texture().get();
    ASSERT_TRUE(scene_->ensure_fallback_texture());
    EXPECT_EQ(scene_->fallback_texture()->texture().get(), fallback);
    EXPECT_EQ(scene_->fallback_texture()->size(), (gpu::Extent3D{1, 1, 1}));

    // Each snapshot replaces the depth target the last one left.
    load("plateaus");
    snapshot(8, 8, orbit_camera(), "small");
    EXPECT_EQ(scene_->snapshot_depth_texture()->size(), (gpu::Extent3D{8, 8, 1}));
    snapshot(12, 8, orbit_camera(), "small_wide");
    EXPECT_EQ(scene_->snapshot_depth_texture()->size(), (gpu::Extent3D{12, 8, 1}));
    // The scene's own depth target keeps its size through snapshots.
    EXPECT_EQ(scene_->depth_texture()->size(), (gpu::Extent3D{16, 32, 1}));

    // A snapshot in another colour format than the pipeline's is refused
    // before anything is recorded, and still drops the kept depth target.
    std::optional<gpu::resources::TrackedTexture> image;
    run_commands([&](const gpu::CommandEncoder& encoder) {
        image = scene_->render_to_texture(encoder, WGPUTextureFormat_BGRA8Unorm, 8, 8, 0, orbit_camera());
    });
    EXPECT_FALSE(image);
    EXPECT_FALSE(scene_->snapshot_depth_texture());
    EXPECT_TRUE(reports_.take_errors().empty());
}

// ---- The finishing stages: depth of field, lens, TAA ------------------------

// A terrain-shading command carrying only depth-of-field and lens records.
commands::cmd::SetTerrainPbr finishing(std::optional<commands::ViewerDofConfig> dof, std::optional<commands::ViewerLensEffectsConfig> lens) {
    commands::cmd::SetTerrainPbr c;
    if (dof) c.dof = *dof;
    c.lens_effects = lens;
    return c;
}

constexpr commands::ViewerLensEffectsConfig kVignette{true, 0.0f, 0.0f, 1.0f, 0.7f, 0.3f};

class TerrainFinishingTest : public TerrainSceneTest {
protected:
    void apply(const commands::cmd::SetTerrainPbr& c) { ASSERT_TRUE(scene_->set_terrain_pbr(c)); }

    std::shared_ptr<gpu::resources::TrackedTexture> screen_target(std::uint32_t w, std::uint32_t h) {
        auto target = gpu::resources::tracked_create_texture(
            device(), gpu::texture_2d("test.target", w, h, WGPUTextureFormat_RGBA8Unorm,
                                      static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                                    WGPUTextureUsage_CopySrc)));
        EXPECT_TRUE(target);
        return target ? std::make_shared<gpu::resources::TrackedTexture>(std::move(*target)) : nullptr;
    }

    // One screen frame into a target of this size, read back.
    std::vector<std::uint8_t> screen(std::uint32_t w, std::uint32_t h, const camera::FrameCamera& camera, const char* picture,
                                     render::taa::TaaRenderer* taa = nullptr) {
        if (!target_ || target_->size() != gpu::Extent3D{w, h, 1}) target_ = screen_target(w, h);
        bool drew = false;
        run_commands([&](const gpu::CommandEncoder& encoder) {
            drew = scene_->render(encoder, target_->create_view(), w, h, 0, camera, taa);
        });
        EXPECT_TRUE(drew);
        auto rgba = gpu::read_texture(device(), queue(), target_->texture(), 4);
        EXPECT_TRUE(rgba);
        if (!rgba) return {};
        keep_png(picture, *rgba, w, h);
        return std::move(*rgba);
    }

    static int max_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        EXPECT_EQ(a.size(), b.size());
        int worst = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
        return worst;
    }

    std::shared_ptr<gpu::resources::TrackedTexture> target_;
};

TEST_P(TerrainFinishingTest, TheSnapshotChainEndsInTheLensOutputAndReleasesWhatCameBefore) {
    load("plateaus");
    ::testing::internal::CaptureStdout();
    apply(finishing(commands::ViewerDofConfig{true, 2.8f, 60.0f, 100.0f, 0.0f, 0.0f, "low"}, kVignette));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("[terrain] DoF pass initialized\n"), std::string::npos);
    ASSERT_TRUE(scene_->finishing().dof_pass);
    ASSERT_TRUE(scene_->finishing().post_process);
    const camera::FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 64, h = 48;
    snapshot(w, h, camera, "chain_first", "terrain_viewer.snapshot_lens_output");

    auto& ledger = foundation::memory::AllocationLedger::global();
    ledger.begin_capture(std::nullopt);
    const auto rgba = snapshot(w, h, camera, "chain", "terrain_viewer.snapshot_lens_output");
    const foundation::memory::LedgerReport report = ledger.finish_capture();
    for (const char* label : {"terrain_viewer.snapshot_color", "terrain_viewer.snapshot_depth",
                              "terrain_viewer.snapshot_dof_output", "terrain_viewer.snapshot_lens_output"}) {
        ASSERT_TRUE(report.peak_bytes_per_label.contains(label)) << label;
        EXPECT_EQ(report.peak_bytes_per_label.at(label), std::uint64_t{w} * h * 4) << label;
    }
    // The depth-of-field textures were made by the first snapshot and kept.
    EXPECT_FALSE(report.peak_bytes_per_label.contains("dof.input"));
    // Of all the snapshot made, only its depth target lives on (the image
    // went with the helper that read it).
    EXPECT_EQ(report.live_device_local_bytes, std::uint64_t{w} * h * 4);
    // The vignette blackens the corners (d = 1.37 beyond radius + softness)
    // and leaves the centre lit.
    for (const auto at : {std::pair{0, 0}, std::pair{int(w) - 1, 0}, std::pair{0, int(h) - 1}})
        expect_near(pixel(rgba, w, at), {0, 0, 0, 255}, 0);
    const Rgba centre = pixel(rgba, w, {int(w) / 2, int(h) / 2});
    EXPECT_GT(centre.r + centre.g + centre.b, 60);
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(TerrainFinishingTest, ARefusedDofTargetLeavesTheBlurOutAndKeepsTheLens) {
    load("plateaus");
    const camera::FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 64, h = 48;
    apply(finishing(commands::ViewerDofConfig{false, 1.4f, 20.0f, 200.0f, 0.0f, 0.0f, "high"}, kVignette));
    const auto lens_only = snapshot(w, h, camera, "lens_only", "terrain_viewer.snapshot_lens_output");
    apply(finishing(commands::ViewerDofConfig{true, 1.4f, 20.0f, 200.0f, 0.0f, 0.0f, "high"}, std::nullopt));
    const auto blurred = snapshot(w, h, camera, "lens_blurred", "terrain_viewer.snapshot_lens_output");
    EXPECT_GT(max_difference(blurred, lens_only), 20);

    clear_degradations();
    scene_->refuse_snapshot_target_for_test("terrain_viewer.snapshot_dof_output");
    ::testing::internal::CaptureStderr();
    const auto refused = snapshot(w, h, camera, "lens_refused_dof", "terrain_viewer.snapshot_lens_output");
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("[terrain] failed to allocate DoF target: "), std::string::npos) << printed;
    const auto recorded = degradations_snapshot();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].kind, "allocation_fallback");
    EXPECT_EQ(recorded[0].name, "viewer.dof");
    EXPECT_EQ(recorded[0].consequence, "depth-of-field skipped; snapshot rendered fully in focus");
    // The picture is the lens over the unblurred terrain.
    EXPECT_EQ(refused, lens_only);
    scene_->refuse_snapshot_target_for_test("");
}

TEST_P(TerrainFinishingTest, ALensWhoseEffectsAreAllAtMost0_001MakesNoLensTarget) {
    load("plateaus");
    const camera::FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 48, h = 32;
    const auto plain = snapshot(w, h, camera, "lens_plain");
    apply(finishing(std::nullopt, commands::ViewerLensEffectsConfig{true, -0.001f, 0.001f, 0.001f, 0.7f, 0.3f}));
    EXPECT_EQ(snapshot(w, h, camera, "lens_weak"), plain);
    EXPECT_EQ(screen(w, h, camera, "lens_weak_screen"), plain);
    // Just above the threshold the lens runs.
    apply(finishing(std::nullopt, commands::ViewerLensEffectsConfig{true, -0.01f, 0.0f, 0.0f, 0.7f, 0.3f}));
    snapshot(w, h, camera, "lens_distorted", "terrain_viewer.snapshot_lens_output");
}

TEST_P(TerrainFinishingTest, TheScreenFrameFinishesAsTheSnapshotDoes) {
    load("plateaus");
    const camera::FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 80, h = 60;
    const struct {
        const char* name;
        std::optional<commands::ViewerDofConfig> dof;
        std::optional<commands::ViewerLensEffectsConfig> lens;
        const char* label;
    } cases[] = {
        {"screen_dof", commands::ViewerDofConfig{true, 1.4f, 20.0f, 200.0f, 0.0f, 0.0f, "medium"},
         commands::ViewerLensEffectsConfig{}, "terrain_viewer.snapshot_dof_output"},
        {"screen_dof_lens", std::nullopt, commands::ViewerLensEffectsConfig{true, 0.2f, 0.05f, 0.8f, 0.6f, 0.3f},
         "terrain_viewer.snapshot_lens_output"},
        {"screen_lens", commands::ViewerDofConfig{}, std::nullopt, "terrain_viewer.snapshot_lens_output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        apply(finishing(c.dof, c.lens));
        EXPECT_EQ(screen(w, h, camera, c.name), snapshot(w, h, camera, c.name, c.label));
    }
}

TEST_P(TerrainFinishingTest, DepthOfFieldKeepsTheRidgeInFocusAndBlursThePlainBehindIt) {
    load("ridge_plain");
    // From 80 up, 90 south of the ridge, looking north: the ridge top (y
    // 24, rows 48-49) stands against the plain behind it, whose rows 0-21
    // show above it.
    camera::FrameCamera camera;
    camera.eye = {32.0, 80.0, 110.0};
    camera.target = {32.0, 0.0, 20.0};
    camera.fov_y_deg = 40.0f;
    camera.znear = 0.1f;
    camera.zfar = 1000.0f;
    constexpr std::uint32_t w = 160, h = 120;
    const foundation::math::DVec3 ridge{32.0, 24.0, 48.5}, plain{32.0, 1.5, 8.0};
    const auto distance = [&](const foundation::math::DVec3& p) {
        return std::hypot(p[0] - camera.eye[0], p[1] - camera.eye[1], p[2] - camera.eye[2]);
    };
    const float focus = static_cast<float>(distance(ridge));
    const auto sharp = snapshot(w, h, camera, "ridge_plain_sharp");
    apply(finishing(commands::ViewerDofConfig{true, 2.8f, focus, 200.0f, 0.0f, 0.0f, "high"}, std::nullopt));
    const auto blurred = snapshot(w, h, camera, "ridge_plain_dof", "terrain_viewer.snapshot_dof_output");

    // The thin-lens circle the blur uses, in pixels: f = 0.2 m, aperture
    // f / 2.8, sensor 24 mm over the picture's 120 rows, strength 25.
    const auto coc = [&](double depth) {
        const double f = 0.2, aperture = f / 2.8;
        return std::min(32.0, std::abs(aperture * f * (depth - focus) / (depth * (focus - f))) * h / 0.024 * 25.0);
    };
    EXPECT_LT(coc(distance(ridge)), 0.01);
    EXPECT_GT(coc(distance(plain)), 5.0);
    // The ridge's snow-white top: the rows of the middle column that show
    // it in the sharp picture, from the silhouette down, keep their colour
    // to the bit across 21 columns (the edge stays as wide as it was),
    // while the plain just above the silhouette blurs.
    const auto at_ridge = project(camera, w, h, ridge);
    std::vector<int> top_rows;
    for (int y = 0; y < int(h); ++y) {
        const Rgba p = pixel(sharp, w, {at_ridge.first, y});
        if (p.r > 120 && std::abs(p.r - p.g) < 8 && std::abs(p.g - p.b) < 8) top_rows.push_back(y);
    }
    ASSERT_FALSE(top_rows.empty());
    EXPECT_LE(top_rows.back() - top_rows.front(), 2);
    EXPECT_NEAR(at_ridge.second, top_rows.front(), 1);
    for (const int y : top_rows)
        for (int dx = -10; dx <= 10; ++dx) {
            const std::pair at{at_ridge.first + dx, y};
            const Rgba a = pixel(sharp, w, at), b = pixel(blurred, w, at);
            EXPECT_EQ(std::tie(a.r, a.g, a.b), std::tie(b.r, b.g, b.b)) << dx << ", " << y;
        }
    const std::pair above{at_ridge.first, top_rows.front() - 3};
    const Rgba sharp_above = pixel(sharp, w, above), blurred_above = pixel(blurred, w, above);
    EXPECT_NE(std::tie(sharp_above.r, sharp_above.g, sharp_above.b),
              std::tie(blurred_above.r, blurred_above.g, blurred_above.b));
    // The checkered plain: the variance of a 9 x 5 window drops to a
    // fraction of the sharp picture's.
    const auto at_plain = project(camera, w, h, plain);
    ASSERT_GT(at_plain.second, 4);
    ASSERT_LT(at_plain.second + 2, at_ridge.second - 4);
    const auto variance = [&](const std::vector<std::uint8_t>& rgba) {
        double sum = 0.0, squares = 0.0;
        int n = 0;
        for (int y = -2; y <= 2; ++y)
            for (int x = -4; x <= 4; ++x) {
                const Rgba p = pixel(rgba, w, {at_plain.first + x, at_plain.second + y});
                const double luma = 0.25 * p.r + 0.5 * p.g + 0.25 * p.b;
                sum += luma;
                squares += luma * luma;
                ++n;
            }
        return squares / n - (sum / n) * (sum / n);
    };
    const double before = variance(sharp), after = variance(blurred);
    EXPECT_GT(before, 20.0);
    EXPECT_LT(after, 0.25 * before) << "before " << before << " after " << after;
}

TEST_P(TerrainFinishingTest, TaaKeepsAStillPictureAndForgetsTheOldViewAfterAMove) {
    load("plateaus");
    constexpr std::uint32_t w = 64, h = 48;
    camera::FrameCamera camera = orbit_camera();
    camera::FrameCamera moved = camera;
    moved.eye[0] += 12.0;
    moved.eye[1] += 6.0;
    const auto plain_a = screen(w, h, camera, "taa_plain_a");
    const auto plain_b = screen(w, h, moved, "taa_plain_b");
    ASSERT_GT(max_difference(plain_a, plain_b), 40);

    auto taa = render::taa::TaaRenderer::create(device(), 16, 16);
    ASSERT_TRUE(taa) << taa.error().display();
    taa->set_enabled(true);
    const auto first = screen(w, h, camera, "taa_first", &*taa);
    // The history follows the frame size; the resolve sees zero motion.
    EXPECT_EQ(taa->dispatch_size(), (std::array<std::uint32_t, 2>{w, h}));
    ASSERT_TRUE(scene_->taa_zero_velocity());
    EXPECT_EQ(scene_->taa_zero_velocity()->spec().label, "terrain_taa.zero_velocity");
    EXPECT_EQ(scene_->taa_zero_velocity()->format(), WGPUTextureFormat_RG16Float);
    // A fresh history holds nothing but the frame itself.
    EXPECT_LE(max_difference(first, plain_a), 1);
    // No jitter, the same projection: the still frame keeps its history,
    // which the resolve's neighbourhood clip softens at the edges.
    const auto second = screen(w, h, camera, "taa_second", &*taa);
    EXPECT_EQ(taa->settings().jitter_offset, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(taa->settings().frame_index, 0u);
    EXPECT_GT(max_difference(second, plain_a), 1);
    // After the move the history starts again: nothing of the old view.
    EXPECT_LE(max_difference(screen(w, h, moved, "taa_moved", &*taa), plain_b), 1);
    // With depth of field the blur reads the resolve's output: focused on
    // the target, the near and far ends of the terrain blur.
    camera::FrameCamera elsewhere = moved;
    elsewhere.eye[2] -= 8.0;
    const auto sharp = screen(w, h, elsewhere, "no_dof_no_taa");
    const float focus = static_cast<float>(std::hypot(elsewhere.eye[0] - elsewhere.target[0],
                                                      elsewhere.eye[1] - elsewhere.target[1],
                                                      elsewhere.eye[2] - elsewhere.target[2]));
    apply(finishing(commands::ViewerDofConfig{true, 1.4f, focus, 200.0f, 0.0f, 0.0f, "medium"}, std::nullopt));
    const auto dof_taa = screen(w, h, elsewhere, "taa_dof", &*taa);
    const auto dof_plain = screen(w, h, elsewhere, "dof_no_taa");
    EXPECT_LE(max_difference(dof_taa, dof_plain), 1);
    EXPECT_GT(max_difference(dof_plain, sharp), 20);
    EXPECT_TRUE(reports_.take_errors().empty());
}

QV_GPU_TEST_ON_BACKENDS(TerrainSceneTest);
QV_GPU_TEST_ON_BACKENDS(TerrainFinishingTest);
QV_GPU_TEST_ON_BACKENDS(TerrainSceneRefusals);

}  // namespace
}  // namespace qv::viewer::terrain
