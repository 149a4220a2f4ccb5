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
#include "foundation/math/inverse.hpp"
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/terrain/dem_fixtures.hpp"

namespace qv::viewer::terrain {
namespace {

using testing::dem_fixture;

struct Rgba {
    int r, g, b, a;
};

class TerrainSceneTest : public gpu::testing::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(testing::dem_fixtures_written());
        auto scene = ViewerTerrainScene::create(device(), queue(), WGPUTextureFormat_RGBA8Unorm);
        ASSERT_TRUE(scene) << scene.error().display();
        scene_.emplace(std::move(*scene));
    }
    void TearDown() override {
        scene_.reset();
        GpuTest::TearDown();
    }

    void load(const char* name) {
        auto loaded = scene_->load_terrain(dem_fixture(name));
        ASSERT_TRUE(loaded) << loaded.error().display();
    }

    // The viewer's terrain orbit camera of the loaded terrain, with the
    // anchor where the viewer puts it (the target on the ground).
    FrameCamera orbit_camera() const {
        const TerrainValues& t = *scene_->terrain();
        FrameCamera c;
        c.target = math::from_array(t.cam_target);
        c.eye = orbit_eye(c.target, t.cam_radius, t.cam_phi_deg, t.cam_theta_deg);
        c.anchor.origin = {t.cam_target[0], 0.0, t.cam_target[2]};
        c.fov_y_deg = t.cam_fov_deg;
        c.znear = 0.1f;
        c.zfar = 10.0f * t.cam_radius;
        c.role = FrameCameraRole::Terrain;
        return c;
    }

    // The snapshot's label and pixels, rows top to bottom.
    std::pair<std::string, std::vector<std::uint8_t>> labelled_snapshot(std::uint32_t width, std::uint32_t height,
                                                                        const FrameCamera& camera, const char* picture) {
        std::optional<resources::TrackedTexture> image;
        run_commands([&](const gpu::CommandEncoder& encoder) {
            image = scene_->render_to_texture(encoder, WGPUTextureFormat_RGBA8Unorm, width, height, 0, camera);
        });
        EXPECT_TRUE(image);
        if (!image) return {};
        auto pixels = gpu::read_texture(device(), queue(), image->texture(), 4);
        EXPECT_TRUE(pixels) << pixels.error().display();
        if (!pixels) return {};
        keep_png(picture, *pixels, width, height);
        return {image->spec().label, std::move(*pixels)};
    }

    // The pixels of a snapshot without post-processing (the colour target itself).
    std::vector<std::uint8_t> snapshot(std::uint32_t width, std::uint32_t height, const FrameCamera& camera,
                                       const char* picture) {
        auto [label, pixels] = labelled_snapshot(width, height, camera, picture);
        EXPECT_EQ(label, "terrain_viewer.snapshot_color");
        return std::move(pixels);
    }

    static void keep_png(const char* picture, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                         std::uint32_t height) {
        const char* dir = std::getenv("QV_TERRAIN_TEST_PNG_DIR");
        if (!dir) return;
        const std::string file = (std::filesystem::path(dir) / (std::string(picture) + ".png")).string();
        EXPECT_TRUE(formats::write_png_rgba8_with_settings(file, rgba, width, height, {}));
    }

    // Where a world point lands in the picture (pixel column and row).
    static std::pair<int, int> project(const FrameCamera& camera, std::uint32_t width, std::uint32_t height,
                                       const math::DVec3& world) {
        const math::Mat4 m = camera.view_projection(width, height);
        const float p[4] = {static_cast<float>(world[0] - camera.anchor.origin[0]),
                            static_cast<float>(world[1] - camera.anchor.origin[1]),
                            static_cast<float>(world[2] - camera.anchor.origin[2]), 1.0f};
        float clip[4] = {0, 0, 0, 0};
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) clip[row] += m[col * 4 + row] * p[col];
        const float x = clip[0] / clip[3], y = clip[1] / clip[3];
        return {static_cast<int>(std::floor((x * 0.5f + 0.5f) * width)),
                static_cast<int>(std::floor((0.5f - y * 0.5f) * height))};
    }

    static Rgba pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::pair<int, int> at) {
        const std::size_t i = (static_cast<std::size_t>(at.second) * width + at.first) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }

    static void expect_near(const Rgba& got, const Rgba& want, int tolerance = 2) {
        EXPECT_NEAR(got.r, want.r, tolerance);
        EXPECT_NEAR(got.g, want.g, tolerance);
        EXPECT_NEAR(got.b, want.b, tolerance);
        EXPECT_EQ(got.a, want.a);
    }

    std::optional<ViewerTerrainScene> scene_;
};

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

// Volumetrics over level ground (64 x 64 samples at 100, so the ground is
// the plane y = 0 in the terrain's frame), predicted from the geometry: the
// ray through a pixel centre meets the plane at a distance the host works
// out, and the fog of that distance follows the analytic formula.
struct HostRay {
    math::DVec3 origin, direction;  // relative to the render anchor
};

HostRay pixel_ray(const FrameCamera& camera, std::uint32_t width, std::uint32_t height, std::pair<int, int> at) {
    const math::Mat4 inv = *math::invert_in_double(camera.view_projection(width, height));
    const double nx = (at.first + 0.5) / width * 2.0 - 1.0, ny = 1.0 - (at.second + 0.5) / height * 2.0;
    auto unproject = [&](double z) {
        double h[4] = {0, 0, 0, 0};
        const double c[4] = {nx, ny, z, 1.0};
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) h[row] += inv[col * 4 + row] * c[col];
        return math::DVec3{h[0] / h[3], h[1] / h[3], h[2] / h[3]};
    };
    const math::DVec3 a = unproject(0.0), b = unproject(1.0);
    math::DVec3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    d = {d[0] / len, d[1] / len, d[2] / len};
    const math::DVec3 eye{camera.eye[0] - camera.anchor.origin[0], camera.eye[1] - camera.anchor.origin[1],
                          camera.eye[2] - camera.anchor.origin[2]};
    return {eye, d};
}

double smooth01(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double fog_phase(double c, double g) {
    return 1.5 * (1 - g * g) * (1 + c * c) / ((2 + g * g) * std::pow(1 + g * g - 2 * g * c, 1.5));
}

// The uniform fog (mode 0) at ground point p seen along ray `dir` from `dist`
// away, over a terrain `tw` wide without relief: the amount and the colour.
std::pair<double, std::array<double, 3>> host_uniform_fog(const ViewerVolumetricsConfig& s, const math::DVec3& p,
                                                          const math::DVec3& dir, double dist, double tw,
                                                          const math::Vec3& sun, double sun_intensity) {
    const double dn = dist / std::max(0.3 * tw, 100.0);
    const double horizon = 1.0 - std::abs(dir[1]);
    const double k = 0.001 * p[0] + 0.0013 * p[2] + 0.0007 * p[1];
    const double variation = 1.0 + 0.15 * std::sin(17.3 * k) + 0.1 * std::sin(31.7 * k);
    double amount = (1.0 - std::exp(-s.density * dn * variation)) * (1.0 + 0.25 * horizon * horizon) +
                    0.05 * (1.0 - std::exp(-0.02 * dn));
    amount = std::clamp(amount, 0.0, 0.6);
    const double db = std::clamp(dn, 0.0, 1.0);
    auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
    std::array<double, 3> c;
    const double near_c[3] = {0.82, 0.82, 0.80}, far_c[3] = {0.72, 0.78, 0.86}, blue[3] = {0.55, 0.68, 0.88},
                 sunlit[3] = {1.0, 0.92, 0.78}, warm[3] = {0.08, 0.05, 0.02};
    const double cos_sun = dir[0] * sun[0] + dir[1] * sun[1] + dir[2] * sun[2];
    const double sun_mix = std::clamp(fog_phase(cos_sun, std::clamp(s.scattering + 0.1, 0.0, 0.9)) * sun_intensity *
                                          s.scattering * 1.2,
                                      0.0, 0.5);
    for (int i = 0; i < 3; ++i) {
        c[i] = mix(mix(near_c[i], far_c[i], 0.6 * db), blue[i], 0.05 * db * db);
        c[i] = mix(c[i], sunlit[i], sun_mix);
        c[i] += warm[i] * 0.12 * horizon * horizon * sun_intensity;
        c[i] = std::clamp(c[i] * (1.0 - 0.15 * s.absorption), 0.0, 1.2);
    }
    return {amount, c};
}

class TerrainVolumetricsTest : public TerrainSceneTest {
protected:
    void SetUp() override {
        TerrainSceneTest::SetUp();
        if (IsSkipped()) return;
        // wgpu's OpenGL ES back-end cannot sample a depth texture without a
        // comparison: the pass is never created there and frames skip it.
        if (GetParam() == gpu::Backend::Gl) GTEST_SKIP() << "no plain depth sampling on OpenGL ES";
    }

    void set_volumetrics(const ViewerVolumetricsConfig& settings) {
        cmd::SetTerrainPbr config;
        config.volumetrics = settings;
        ASSERT_TRUE(scene_->set_terrain_pbr(config));
    }

    static TerrainVolumetricsReport published() {
        auto& shared = get_terrain_volumetrics_report();
        std::lock_guard lock(shared.mutex);
        return shared.value;
    }
};

TEST_P(TerrainVolumetricsTest, UniformFogOverLevelGroundFollowsTheAnalyticFogAndThickensWithDistance) {
    load("flat");
    const TerrainValues& t = *scene_->terrain();
    const FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 96, h = 72;
    const auto clear = labelled_snapshot(w, h, camera, "flat_clear");
    ASSERT_EQ(clear.first, "terrain_viewer.snapshot_color");

    ViewerVolumetricsConfig fog;
    fog.enabled = true;
    fog.mode = "uniform";
    fog.density = 0.3f;
    fog.scattering = 0.5f;
    fog.absorption = 0.1f;
    set_volumetrics(fog);
    const auto fogged = labelled_snapshot(w, h, camera, "flat_fog");
    ASSERT_EQ(fogged.first, "terrain_viewer.snapshot_vol_output");

    const math::Vec3 sun = sun_direction(t.sun_azimuth_deg, t.sun_elevation_deg);
    // Ground points from the near (south-west) corner to the far one.
    const math::DVec3 points[] = {{6.0, 0.0, 58.0}, {20.0, 0.0, 44.0}, {32.0, 0.0, 32.0}, {44.0, 0.0, 20.0},
                                  {58.0, 0.0, 6.0}};
    double last_amount = -1.0;
    for (const math::DVec3& world : points) {
        const auto at = project(camera, w, h, world);
        SCOPED_TRACE("pixel " + std::to_string(at.first) + "," + std::to_string(at.second));
        ASSERT_TRUE(at.first >= 0 && at.first < int(w) && at.second >= 0 && at.second < int(h));
        const HostRay ray = pixel_ray(camera, w, h, at);
        const double dist = -ray.origin[1] / ray.direction[1];  // to y = 0
        const math::DVec3 p{ray.origin[0] + ray.direction[0] * dist, 0.0, ray.origin[2] + ray.direction[2] * dist};
        const auto [amount, colour] = host_uniform_fog(fog, p, ray.direction, dist, t.span[0], sun, t.sun_intensity);
        const Rgba scene = pixel(clear.second, w, at);
        const Rgba got = pixel(fogged.second, w, at);
        const int channels[3] = {scene.r, scene.g, scene.b};
        const int out[3] = {got.r, got.g, got.b};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], (channels[i] / 255.0 + (colour[i] - channels[i] / 255.0) * amount) * 255.0, 3.0);
        EXPECT_EQ(got.a, 255);
        // Farther ground is more fogged.
        EXPECT_GT(amount, last_amount + 0.02);
        last_amount = amount;
    }
    // The sky around the terrain is left as it was.
    expect_near(pixel(fogged.second, w, {0, 0}), pixel(clear.second, w, {0, 0}), 0);
    // Fog without volumes publishes a report without volumes.
    EXPECT_EQ(published().active_volume_count, 0u);
}

TEST_P(TerrainVolumetricsTest, LightShaftsBrightenTheViewTowardTheSun) {
    load("flat");
    TerrainValues& t = *scene_->terrain_values();
    const FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 64, h = 48;
    ViewerVolumetricsConfig shafts;
    shafts.enabled = true;
    shafts.mode = "uniform";
    shafts.density = 0.05f;
    shafts.light_shafts = true;
    shafts.steps = 32;
    // The camera looks along +x, -z (azimuth 135) over open level ground;
    // a low sun straight ahead, then straight behind.
    t.sun_elevation_deg = 10.0f;
    t.sun_azimuth_deg = 135.0f;
    const auto clear_toward = labelled_snapshot(w, h, camera, "flat_clear_toward");
    set_volumetrics(shafts);
    const auto toward = labelled_snapshot(w, h, camera, "flat_shafts_toward");
    set_volumetrics({});
    t.sun_azimuth_deg = 315.0f;
    const auto clear_away = labelled_snapshot(w, h, camera, "flat_clear_away");
    set_volumetrics(shafts);
    const auto away = labelled_snapshot(w, h, camera, "flat_shafts_away");
    const std::pair<int, int> centre{int(w) / 2, int(h) / 2};
    // Level ground is lit the same from either side; only the fog differs.
    expect_near(pixel(clear_toward.second, w, centre), pixel(clear_away.second, w, centre), 0);
    const Rgba a = pixel(toward.second, w, centre), b = pixel(away.second, w, centre);
    SCOPED_TRACE("toward " + std::to_string(a.r) + "," + std::to_string(a.g) + "," + std::to_string(a.b) + " away " +
                 std::to_string(b.r) + "," + std::to_string(b.g) + "," + std::to_string(b.b));
    EXPECT_GT(a.r + a.g + a.b, b.r + b.g + b.b + 30);
}

TEST_P(TerrainVolumetricsTest, TheScreenFrameFogsTheSamePictureAsTheSnapshot) {
    load("flat");
    const FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 48, h = 36;
    ViewerVolumetricsConfig fog;
    fog.enabled = true;
    fog.density = 0.3f;
    fog.density_volumes = {ViewerDensityVolumeConfig{}};
    fog.density_volumes[0].center = {32.0f, 10.0f, 32.0f};
    set_volumetrics(fog);
    const auto snapshot_image = labelled_snapshot(w, h, camera, "flat_volume_snapshot");
    auto target = resources::tracked_create_texture(
        device(), gpu::texture_2d("test.target", w, h, WGPUTextureFormat_RGBA8Unorm,
                                  static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                                WGPUTextureUsage_CopySrc)));
    ASSERT_TRUE(target);
    run_commands([&](const gpu::CommandEncoder& encoder) {
        ASSERT_TRUE(scene_->render(encoder, target->create_view(), w, h, 0, camera));
    });
    auto screen = gpu::read_texture(device(), queue(), target->texture(), 4);
    ASSERT_TRUE(screen);
    EXPECT_EQ(*screen, snapshot_image.second);
    ASSERT_TRUE(scene_->volumetrics_pass());
    // Both runs published the one volume.
    const TerrainVolumetricsReport report = published();
    EXPECT_EQ(report.active_volume_count, 1u);
    EXPECT_EQ(report.atlas_dimensions, (std::array<std::uint32_t, 3>{64, 32, 64}));
    // Switching volumetrics off publishes an empty report.
    fog.enabled = false;
    set_volumetrics(fog);
    EXPECT_EQ(published().active_volume_count, 0u);
}

TEST_P(TerrainSceneTest, WithoutAVolumetricsPassTheFramesGoOnUnfogged) {
    // Only OpenGL ES refuses the pass (it cannot sample depth without a
    // comparison); elsewhere the volumetrics tests above run.
    if (GetParam() != gpu::Backend::Gl) GTEST_SKIP() << "the pass exists on this backend";
    load("flat");
    const FrameCamera camera = orbit_camera();
    const auto clear = snapshot(32, 24, camera, "flat_gl_clear");
    cmd::SetTerrainPbr config;
    config.volumetrics.emplace().enabled = true;
    config.volumetrics->density = 0.3f;
    ASSERT_TRUE(scene_->set_terrain_pbr(config));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(snapshot(32, 24, camera, "flat_gl_fog"), clear);
    EXPECT_FALSE(scene_->volumetrics_pass());
}

QV_GPU_TEST_ON_BACKENDS(TerrainSceneTest);
QV_GPU_TEST_ON_BACKENDS(TerrainVolumetricsTest);
QV_GPU_TEST_ON_BACKENDS(TerrainSceneRefusals);

}  // namespace
}  // namespace qv::viewer::terrain
