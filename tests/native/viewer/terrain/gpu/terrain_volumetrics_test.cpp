// The terrain scene's volumetrics on a headless device, over level ground
// (32 x 32 samples at 50, so the ground is the plane y = 0 in the
// terrain's frame) and predicted from the geometry: the ray through a
// pixel centre meets the plane at a distance the host works out, and the
// fog of that distance follows the analytic formula; shafts toward the sun
// outshine those away from it; the screen frame fogs what the snapshot
// does; the report follows the settings; and where the device refuses the
// pass, the frames go on without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "foundation/core/degradation.hpp"
#include "foundation/math/inverse.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/terrain/gpu/terrain_scene_fixture.hpp"

namespace qv::viewer::terrain {
namespace {

using testing::Rgba;

struct HostRay {
    foundation::math::DVec3 origin, direction;  // relative to the render anchor
};

HostRay pixel_ray(const camera::FrameCamera& camera, std::uint32_t width, std::uint32_t height, std::pair<int, int> at) {
    const foundation::math::Mat4 inv = *foundation::math::invert_in_double(camera.view_projection(width, height));
    const double nx = (at.first + 0.5) / width * 2.0 - 1.0, ny = 1.0 - (at.second + 0.5) / height * 2.0;
    auto unproject = [&](double z) {
        double h[4] = {0, 0, 0, 0};
        const double c[4] = {nx, ny, z, 1.0};
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) h[row] += inv[col * 4 + row] * c[col];
        return foundation::math::DVec3{h[0] / h[3], h[1] / h[3], h[2] / h[3]};
    };
    const foundation::math::DVec3 a = unproject(0.0), b = unproject(1.0);
    foundation::math::DVec3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    d = {d[0] / len, d[1] / len, d[2] / len};
    const foundation::math::DVec3 eye{camera.eye[0] - camera.anchor.origin[0], camera.eye[1] - camera.anchor.origin[1],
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
std::pair<double, std::array<double, 3>> host_uniform_fog(const commands::ViewerVolumetricsConfig& s, const foundation::math::DVec3& p,
                                                          const foundation::math::DVec3& dir, double dist, double tw,
                                                          const foundation::math::Vec3& sun, double sun_intensity) {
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

constexpr std::string_view kVolumetricsOutput = "terrain_viewer.snapshot_vol_output";

class TerrainVolumetricsTest : public testing::TerrainSceneTest {
protected:
    void SetUp() override {
        TerrainSceneTest::SetUp();
        if (IsSkipped()) return;
        // wgpu's OpenGL ES back-end cannot sample a depth texture without a
        // comparison: the pass is never created there and frames skip it.
        if (GetParam() == gpu::Backend::Gl) GTEST_SKIP() << "no plain depth sampling on OpenGL ES";
    }

    void set_volumetrics(const commands::ViewerVolumetricsConfig& settings) {
        commands::cmd::SetTerrainPbr config;
        config.volumetrics = settings;
        ASSERT_TRUE(scene_->set_terrain_pbr(config));
    }

    static ipc_state::TerrainVolumetricsReport published() {
        auto& shared = ipc_state::get_terrain_volumetrics_report();
        std::lock_guard lock(shared.mutex);
        return shared.value;
    }
};

TEST_P(TerrainVolumetricsTest, UniformFogOverLevelGroundFollowsTheAnalyticFogAndThickensWithDistance) {
    load("flat32");
    const TerrainValues& t = *scene_->terrain();
    const camera::FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 96, h = 72;
    const auto clear = snapshot(w, h, camera, "flat_clear");

    commands::ViewerVolumetricsConfig fog;
    fog.enabled = true;
    fog.mode = "uniform";
    fog.density = 0.5f;
    fog.scattering = 0.5f;
    fog.absorption = 0.1f;
    set_volumetrics(fog);
    const auto fogged = snapshot(w, h, camera, "flat_fog", kVolumetricsOutput);

    const foundation::math::Vec3 sun = sun_direction(t.sun_azimuth_deg, t.sun_elevation_deg);
    // Ground points from the near (south-west) corner to the far one.
    const foundation::math::DVec3 points[] = {{3.0, 0.0, 29.0}, {16.0, 0.0, 16.0}, {29.0, 0.0, 3.0}};
    double last_amount = -1.0;
    for (const foundation::math::DVec3& world : points) {
        const auto at = project(camera, w, h, world);
        SCOPED_TRACE("pixel " + std::to_string(at.first) + "," + std::to_string(at.second));
        ASSERT_TRUE(at.first >= 0 && at.first < int(w) && at.second >= 0 && at.second < int(h));
        const HostRay ray = pixel_ray(camera, w, h, at);
        const double dist = -ray.origin[1] / ray.direction[1];  // to y = 0
        const foundation::math::DVec3 p{ray.origin[0] + ray.direction[0] * dist, 0.0, ray.origin[2] + ray.direction[2] * dist};
        const auto [amount, colour] = host_uniform_fog(fog, p, ray.direction, dist, t.span[0], sun, t.sun_intensity);
        const Rgba scene = pixel(clear, w, at);
        const Rgba got = pixel(fogged, w, at);
        const int channels[3] = {scene.r, scene.g, scene.b};
        const int out[3] = {got.r, got.g, got.b};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], (channels[i] / 255.0 + (colour[i] - channels[i] / 255.0) * amount) * 255.0, 3.0);
        EXPECT_EQ(got.a, 255);
        // Farther ground is more fogged.
        EXPECT_GT(amount, last_amount + 0.03);
        last_amount = amount;
    }
    // The sky around the terrain is left as it was.
    expect_near(pixel(fogged, w, {0, 0}), pixel(clear, w, {0, 0}), 0);
    // Fog without volumes publishes a report without volumes.
    EXPECT_EQ(published().active_volume_count, 0u);
}

TEST_P(TerrainVolumetricsTest, LightShaftsBrightenTheViewTowardTheSun) {
    load("flat32");
    TerrainValues& t = *scene_->terrain_values();
    const camera::FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 64, h = 48;
    commands::ViewerVolumetricsConfig shafts;
    shafts.enabled = true;
    shafts.mode = "uniform";
    shafts.density = 0.05f;
    shafts.light_shafts = true;
    shafts.steps = 32;
    // The camera looks along +x, -z (azimuth 135) over open level ground;
    // a low sun straight ahead, then straight behind.
    t.sun_elevation_deg = 10.0f;
    t.sun_azimuth_deg = 135.0f;
    const auto clear_toward = snapshot(w, h, camera, "flat_clear_toward");
    set_volumetrics(shafts);
    const auto toward = snapshot(w, h, camera, "flat_shafts_toward", kVolumetricsOutput);
    set_volumetrics({});
    t.sun_azimuth_deg = 315.0f;
    const auto clear_away = snapshot(w, h, camera, "flat_clear_away");
    set_volumetrics(shafts);
    const auto away = snapshot(w, h, camera, "flat_shafts_away", kVolumetricsOutput);
    const std::pair<int, int> centre{int(w) / 2, int(h) / 2};
    // Level ground is lit the same from either side; only the fog differs.
    expect_near(pixel(clear_toward, w, centre), pixel(clear_away, w, centre), 0);
    const Rgba a = pixel(toward, w, centre), b = pixel(away, w, centre);
    SCOPED_TRACE("toward " + std::to_string(a.r) + "," + std::to_string(a.g) + "," + std::to_string(a.b) + " away " +
                 std::to_string(b.r) + "," + std::to_string(b.g) + "," + std::to_string(b.b));
    EXPECT_GT(a.r + a.g + a.b, b.r + b.g + b.b + 30);
}

TEST_P(TerrainVolumetricsTest, TheScreenFrameFogsTheSamePictureAsTheSnapshot) {
    load("flat32");
    const camera::FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 48, h = 36;
    commands::ViewerVolumetricsConfig fog;
    fog.enabled = true;
    fog.density = 0.3f;
    fog.density_volumes = {commands::ViewerDensityVolumeConfig{}};
    fog.density_volumes[0].center = {16.0f, 10.0f, 16.0f};
    auto target = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("test.target", w, h, WGPUTextureFormat_RGBA8Unorm,
                                  static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                                WGPUTextureUsage_CopySrc)));
    ASSERT_TRUE(target);
    // Volumetrics alone write the target view; with a lens after them they
    // write the blur's input, which the lens reads.
    const commands::ViewerLensEffectsConfig vignette{true, 0.0f, 0.0f, 1.0f, 0.7f, 0.3f};
    const std::pair<std::optional<commands::ViewerLensEffectsConfig>, std::string_view> cases[] = {
        {std::nullopt, kVolumetricsOutput}, {vignette, "terrain_viewer.snapshot_lens_output"}};
    for (const auto& [lens, label] : cases) {
        SCOPED_TRACE(std::string(label));
        commands::cmd::SetTerrainPbr config;
        config.volumetrics = fog;
        config.lens_effects = lens.value_or(commands::ViewerLensEffectsConfig{});
        ASSERT_TRUE(scene_->set_terrain_pbr(config));
        const auto snapshot_image = snapshot(w, h, camera, "flat_volume_snapshot", label);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            ASSERT_TRUE(scene_->render(encoder, target->create_view(), w, h, 0, camera));
        });
        auto screen = gpu::read_texture(device(), queue(), target->texture(), 4);
        ASSERT_TRUE(screen);
        EXPECT_EQ(*screen, snapshot_image);
        // The lens darkens the corner the fog alone leaves sky-blue.
        const Rgba corner = pixel(*screen, w, {0, 0});
        if (lens) EXPECT_LT(corner.r + corner.g + corner.b, 60);
        else EXPECT_GT(corner.r + corner.g + corner.b, 400);
    }
    ASSERT_TRUE(scene_->volumetrics().pass());
    // The runs published the one volume.
    const ipc_state::TerrainVolumetricsReport report = published();
    EXPECT_EQ(report.active_volume_count, 1u);
    EXPECT_EQ(report.atlas_dimensions, (std::array<std::uint32_t, 3>{64, 32, 64}));
    // Switching volumetrics off publishes an empty report.
    fog.enabled = false;
    set_volumetrics(fog);
    EXPECT_EQ(published().active_volume_count, 0u);
}

TEST_P(TerrainVolumetricsTest, ARefusedVolumetricsTargetLeavesTheSnapshotUnfogged) {
    load("flat32");
    const camera::FrameCamera camera = orbit_camera();
    constexpr std::uint32_t w = 32, h = 24;
    const auto clear = snapshot(w, h, camera, "refused_clear");
    commands::ViewerVolumetricsConfig fog;
    fog.enabled = true;
    fog.density = 0.5f;
    set_volumetrics(fog);
    clear_degradations();
    scene_->refuse_snapshot_target_for_test(std::string(kVolumetricsOutput));
    ::testing::internal::CaptureStderr();
    const auto refused = snapshot(w, h, camera, "refused_fog");
    const std::string printed = ::testing::internal::GetCapturedStderr();
    scene_->refuse_snapshot_target_for_test("");
    EXPECT_NE(printed.find("[terrain] failed to allocate volumetrics target: "), std::string::npos) << printed;
    const auto recorded = degradations_snapshot();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].kind, "allocation_fallback");
    EXPECT_EQ(recorded[0].name, "viewer.volumetrics");
    EXPECT_EQ(recorded[0].consequence, "volumetric lighting skipped; snapshot rendered without volumetrics");
    EXPECT_EQ(refused, clear);
    // With the target back the fog returns.
    EXPECT_NE(snapshot(w, h, camera, "refused_then_fog", kVolumetricsOutput), clear);
}

class TerrainVolumetricsRefused : public testing::TerrainSceneTest {};

TEST_P(TerrainVolumetricsRefused, WithoutAVolumetricsPassTheFramesGoOnUnfogged) {
    // Only OpenGL ES refuses the pass (it cannot sample depth without a
    // comparison); elsewhere the tests above run.
    if (GetParam() != gpu::Backend::Gl) GTEST_SKIP() << "the pass exists on this backend";
    load("flat32");
    const camera::FrameCamera camera = orbit_camera();
    const auto clear = snapshot(32, 24, camera, "flat_gl_clear");
    commands::cmd::SetTerrainPbr config;
    config.volumetrics.emplace().enabled = true;
    config.volumetrics->density = 0.3f;
    ASSERT_TRUE(scene_->set_terrain_pbr(config));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(snapshot(32, 24, camera, "flat_gl_fog"), clear);
    EXPECT_FALSE(scene_->volumetrics().pass());
}

QV_GPU_TEST_ON_BACKENDS(TerrainVolumetricsTest);
QV_GPU_TEST_ON_BACKENDS(TerrainVolumetricsRefused);

}  // namespace
}  // namespace qv::viewer::terrain
