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

#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "support/files.hpp"
#include "support/gpu_fixture.hpp"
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
    const FrameCamera camera;
    auto target = resources::tracked_create_texture(
        device(), gpu::texture_2d("test.target", 8, 8, WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment));
    ASSERT_TRUE(target);
    bool drew = true;
    std::optional<resources::TrackedTexture> image;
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
    namespace tags = tiff::testing::tiff_tags;
    tiff::testing::TiffBuilder huge(false, false);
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
    const FrameCamera camera = orbit_camera();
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
    const FrameCamera camera = orbit_camera();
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
    const FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 96, h = 72;
    auto target = resources::tracked_create_texture(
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
    auto target = resources::tracked_create_texture(
        device(), gpu::texture_2d("test.target", 16, 16, WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment));
    ASSERT_TRUE(target);
    const auto frame = [&](const FrameCamera& camera) {
        run_commands([&](const gpu::CommandEncoder& encoder) {
            ASSERT_TRUE(scene_->render(encoder, target->create_view(), 16, 16, 0, camera));
        });
        return scene_->take_taa_history_reset();
    };
    FrameCamera camera = orbit_camera();
    EXPECT_TRUE(frame(camera));   // the first frame has no history
    EXPECT_FALSE(frame(camera));  // an unchanged camera keeps it
    camera.eye[0] += 1.0;
    EXPECT_TRUE(frame(camera));
    // A snapshot in between, from elsewhere, is no screen frame.
    FrameCamera elsewhere = camera;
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
    std::optional<resources::TrackedTexture> image;
    run_commands([&](const gpu::CommandEncoder& encoder) {
        image = scene_->render_to_texture(encoder, WGPUTextureFormat_BGRA8Unorm, 8, 8, 0, orbit_camera());
    });
    EXPECT_FALSE(image);
    EXPECT_FALSE(scene_->snapshot_depth_texture());
    EXPECT_TRUE(reports_.take_errors().empty());
}

QV_GPU_TEST_ON_BACKENDS(TerrainSceneTest);
QV_GPU_TEST_ON_BACKENDS(TerrainSceneRefusals);

}  // namespace
}  // namespace qv::viewer::terrain
