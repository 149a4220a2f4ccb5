// The PBR path of the terrain scene on a headless device: the command's
// transaction (budget refusals leave everything as it was, shadow objects
// made once per size and moment flag), and snapshots of a ridge running
// north-south whose lit and shadowed ground, faces and shadow length are
// predicted by a host model of the shader's fragment steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "support/log_capture.hpp"
#include "viewer/terrain/gpu/terrain_scene_fixture.hpp"

namespace qv::viewer::terrain {
namespace {

using testing::Rgba;
using testing::TerrainSceneTest;
using D3 = std::array<double, 3>;

D3 add(D3 a, D3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
D3 sub(D3 a, D3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
D3 mul(D3 a, D3 b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }
D3 scale(D3 a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(D3 a, D3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 unit(D3 a) { return scale(a, 1.0 / std::sqrt(dot(a, a))); }
D3 mix(D3 a, D3 b, double t) { return add(a, scale(sub(b, a), t)); }
double mixd(double a, double b, double t) { return a + (b - a) * t; }
double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// The scene the shader sees, on the defaults of a loaded DEM.
struct Light {
    D3 sun;  // towards the sun
    double sun_intensity = 1.0, ambient = 0.3, shadow_intensity = 0.5, exposure = 1.0;
    double span = 64.0;
};

double ggx(D3 n, D3 l, D3 v, double roughness) {
    const D3 h = unit(add(l, v));
    const double a = roughness * roughness, a2 = a * a;
    const double nh = std::max(dot(n, h), 0.0), nv = std::max(dot(n, v), 0.0), nl = std::max(dot(n, l), 0.0);
    const double q = nh * nh * (a2 - 1.0) + 1.0;
    const double d = a2 / (3.14159 * q * q + 0.0001);
    const double k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    return d * (nv / (nv * (1.0 - k) + k + 0.0001)) * (nl / (nl * (1.0 - k) + k + 0.0001));
}

double aces(double x) { return std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0); }

// The fragment steps without overlay, water or environment map: palette,
// wrapped sun, shadow term and tint, GGX, fill, bounce, rim, hemisphere
// light, the filmic curve, gamma and haze.
Rgba host_fragment(D3 n, D3 world, D3 eye, double h_norm, double shadow, const Light& light) {
    D3 albedo;
    double roughness;
    if (h_norm < 0.3) {
        albedo = mix({0.16, 0.42, 0.14}, {0.32, 0.56, 0.21}, h_norm / 0.3), roughness = 0.8;
    } else if (h_norm < 0.7) {
        albedo = mix({0.32, 0.56, 0.21}, {0.50, 0.39, 0.24}, (h_norm - 0.3) / 0.4), roughness = 0.7;
    } else {
        albedo = mix({0.50, 0.39, 0.24}, {0.88, 0.88, 0.84}, (h_norm - 0.7) / 0.3), roughness = 0.4;
    }
    const double slope = 1.0 - std::fabs(n[1]);
    if (slope > 0.5 && h_norm < 0.8) {
        const double r = smoothstep(0.5, 0.75, slope);
        albedo = mix(albedo, {0.35, 0.32, 0.28}, 0.4 * r);
        roughness = mixd(roughness, 0.65, r);
    }
    const D3 l = light.sun;
    const double nl = dot(n, l);
    const double wrapped = 0.7 * std::max(nl, 0.0) + 0.3 * std::max(0.5 * nl + 0.5, 0.0);
    const double term = mixd(1.0, shadow, light.shadow_intensity);
    const D3 tint = mix({0.42, 0.47, 0.56}, {1, 1, 1}, term);
    const D3 v = unit(sub(eye, world));
    const D3 s{1.0, 0.93, 0.78};
    const double si = light.sun_intensity;
    const D3 diffuse = scale(mul(albedo, s), wrapped * si * term);
    const D3 specular = scale(s, ggx(n, l, v, roughness) * si * term * 0.15);
    const D3 fill = scale(mul(albedo, {0.22, 0.26, 0.34}),
                          std::max(dot(n, unit({-l[0], 0.35, -l[2]})), 0.0) * 0.08 * si);
    const D3 bounce = scale(mul(albedo, {0.18, 0.14, 0.10}), std::max(-n[1], 0.0) * 0.05);
    const D3 rim = scale(s, std::pow(1.0 - std::max(dot(n, v), 0.0), 4.0) * 0.06 * term * si);
    const D3 zenith = mix({0.55, 0.68, 0.85}, {0.36, 0.55, 0.88}, std::clamp(n[1], 0.0, 1.0));
    const D3 sky = mix({0.22, 0.18, 0.12}, zenith, 0.5 * n[1] + 0.5);
    const D3 indirect = scale(mul(sky, albedo), light.ambient * 0.75);
    const D3 lit = add(add(add(add(add(mul(diffuse, tint), specular), fill), bounce), indirect), rim);
    D3 c;
    for (int i = 0; i < 3; ++i) c[i] = std::pow(aces(lit[i] * light.exposure), 1.0 / 2.2);
    const double distance = std::sqrt(dot(sub(eye, world), sub(eye, world)));
    const double f = std::pow(std::clamp(1.0 - std::exp(-distance * 0.045 / light.span), 0.0, 1.0), 1.35);
    c = mix(c, mix({0.55, 0.62, 0.72}, {0.64, 0.70, 0.79}, f), std::clamp(0.055 * f, 0.0, 0.08));
    auto byte = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0)); };
    return {byte(c[0]), byte(c[1]), byte(c[2]), 255};
}

int luma(const Rgba& c) { return c.r + c.g + c.b; }

// The ridge DEM: 64 x 64 samples 20 apart from the origin, ground at 100,
// the crest 160 higher at column 44. Vertex i stands at x = 1280 i / 63, so
// the crest is at x = 894 and the faces reach the ground at 813 and 975.
// Heights over the range of 160: flat ground has h_norm 0. A terrain this
// size keeps the shadow biases, fixed by the cascades' depth range , well below the ridge's occlusion depths.
constexpr double kColumn = 1280.0 / 63.0;
constexpr double kCrestX = 44.0 * kColumn;
constexpr double kRidgeHeight = 160.0;
constexpr double kRow = 640.0;
// Face points half a column from a vertex, 60 up (h_norm 0.375): their
// normals' centre texels lie on the face, and their occluders, seen from a
// sun 20 degrees up, stand some 90 units away along the light (higher up
// the face the occluder comes within the biases, some 50 units here).
constexpr double kWestFaceX = 41.5 * kColumn;
constexpr double kEastFaceX = 46.5 * kColumn;
constexpr double kFaceY = 60.0;
constexpr double kFaceHNorm = 0.375;

class PbrTerrainTest : public TerrainSceneTest {
protected:
    // Looking north from the south, above the middle of the terrain.
    camera::FrameCamera south_camera() const {
        camera::FrameCamera c;
        c.target = {640.0, 0.0, 640.0};
        c.eye = {640.0, 1200.0, 2000.0};
        c.anchor.origin = {640.0, 0.0, 640.0};
        c.fov_y_deg = 55.0f;
        c.znear = 1.0f;
        c.zfar = 20000.0f;
        c.role = camera::FrameCameraRole::Terrain;
        return c;
    }

    void sun_at(float azimuth_deg, float elevation_deg) {
        scene_->terrain_values()->sun_azimuth_deg = azimuth_deg;
        scene_->terrain_values()->sun_elevation_deg = elevation_deg;
    }

    void set_pbr(std::string technique, std::optional<std::uint32_t> debug = std::nullopt) {
        commands::cmd::SetTerrainPbr update;
        update.enabled = true;
        update.shadow_technique = std::move(technique);
        update.debug_mode = debug.value_or(0);
        auto applied = scene_->set_terrain_pbr(update);
        ASSERT_TRUE(applied) << applied.error().full_text();
    }

    static Light light_from(float azimuth_deg, float elevation_deg) {
        const foundation::math::Vec3 s = sun_direction(azimuth_deg, elevation_deg);
        Light light;
        light.sun = {s[0], s[1], s[2]};
        light.span = 1280.0;
        return light;
    }

    // The normal of a face rising `rise_east` between the centre texel's
    // west and east neighbours, as the shader makes it.
    static D3 face_normal(double rise_east) {
        return unit({-2.0 * kColumn * rise_east, 4.0 * kColumn * kColumn, 0.0});
    }

    static constexpr std::uint32_t kW = 320, kH = 240;
};

TEST_P(PbrTerrainTest, ASunInTheEastLightsTheEastFaceAndShadowsTheGroundBehindTheRidge) {
    load("ridge");
    sun_at(90.0f, 20.0f);
    const camera::FrameCamera camera = south_camera();
    const D3 eye = {0.0, 1200.0, 1360.0};  // relative to the anchor
    const Light light = light_from(90.0f, 20.0f);
    auto at = [&](double x, double y) { return D3{x - 640.0, y, kRow - 640.0}; };
    for (const char* technique : {"hard", "pcf", "pcss"}) {
        SCOPED_TRACE(technique);
        set_pbr(technique);
        const auto rgba = snapshot(kW, kH, camera, (std::string("pbr_ridge_east_") + technique).c_str());
        ASSERT_EQ(rgba.size(), std::size_t{kW} * kH * 4);
        auto pixel_at = [&](double x, double y) { return pixel(rgba, kW, project(camera, kW, kH, {x, y, kRow})); };
        const D3 up{0, 1, 0};
        // Flat ground in front of the ridge (east) and beyond the shadow's
        // reach (west) is lit; the middle of the band behind it is in full
        // shadow: the shadow term falls to 1 - shadow_intensity.
        expect_near(pixel_at(1120.0, 0.0), host_fragment(up, at(1120.0, 0.0), eye, 0.0, 1.0, light), 3);
        expect_near(pixel_at(200.0, 0.0), host_fragment(up, at(200.0, 0.0), eye, 0.0, 1.0, light), 3);
        expect_near(pixel_at(620.0, 0.0), host_fragment(up, at(620.0, 0.0), eye, 0.0, 0.0, light), 3);
        // The east face, turned to the sun, in full light; the west face
        // turned away, in its own shadow.
        expect_near(pixel_at(kEastFaceX, kFaceY),
                    host_fragment(face_normal(-80.0), at(kEastFaceX, kFaceY), eye, kFaceHNorm, 1.0, light), 3);
        expect_near(pixel_at(kWestFaceX, kFaceY),
                    host_fragment(face_normal(80.0), at(kWestFaceX, kFaceY), eye, kFaceHNorm, 0.0, light), 3);

        // Walking west from the ridge's foot, the ground stays dark for the
        // crest's height over tan 20 degrees from the crest, then is lit.
        const Rgba dark = host_fragment(up, at(620.0, 0.0), eye, 0.0, 0.0, light);
        double lit_from = 0.0;
        for (double x = 790.0; x >= 40.0; x -= 5.0) {
            const Rgba got = pixel_at(x, 0.0);
            if (std::abs(luma(got) - luma(dark)) > 30) {
                lit_from = x;
                break;
            }
        }
        const double predicted = kCrestX - kRidgeHeight / std::tan(20.0 * 3.14159265358979 / 180.0);
        EXPECT_NEAR(lit_from, predicted, 50.0) << "shadow ends at x=" << lit_from << ", predicted " << predicted;
    }
    // The cascades were rendered and are in the shadow block.
    const auto& shadows = scene_->pbr_objects().shadows;
    ASSERT_TRUE(shadows.renderer);
    EXPECT_EQ(shadows.renderer->cascade_count(), 4u);
    EXPECT_EQ(shadows.renderer->uniforms.technique_reserved[0], 1.0f);
    EXPECT_EQ(shadows.bind_groups.size(), 4u);
    EXPECT_EQ(scene_->shadow_bind_group_generation(), scene_->terrain_generation());
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(shadows.renderer->uniforms.cascades[i].far_distance,
                  shadows.renderer->uniforms.cascades[i - 1].far_distance);
    EXPECT_TRUE(scene_->pbr_objects().draw_pbr);
}

TEST_P(PbrTerrainTest, TheSunInTheWestFlipsWhichSideIsLit) {
    load("ridge");
    sun_at(270.0f, 20.0f);
    set_pbr("pcf");
    const camera::FrameCamera camera = south_camera();
    const D3 eye = {0.0, 1200.0, 1360.0};
    const Light light = light_from(270.0f, 20.0f);
    auto at = [&](double x, double y) { return D3{x - 640.0, y, kRow - 640.0}; };
    const auto rgba = snapshot(kW, kH, camera, "pbr_ridge_west");
    auto pixel_at = [&](double x, double y) { return pixel(rgba, kW, project(camera, kW, kH, {x, y, kRow})); };
    const D3 up{0, 1, 0};
    // The shadow now falls east, past the terrain's edge; the west ground
    // that was in shadow is lit.
    expect_near(pixel_at(1120.0, 0.0), host_fragment(up, at(1120.0, 0.0), eye, 0.0, 0.0, light), 3);
    expect_near(pixel_at(620.0, 0.0), host_fragment(up, at(620.0, 0.0), eye, 0.0, 1.0, light), 3);
    expect_near(pixel_at(kEastFaceX, kFaceY),
                host_fragment(face_normal(-80.0), at(kEastFaceX, kFaceY), eye, kFaceHNorm, 0.0, light), 3);
    expect_near(pixel_at(kWestFaceX, kFaceY),
                host_fragment(face_normal(80.0), at(kWestFaceX, kFaceY), eye, kFaceHNorm, 1.0, light), 3);
}

TEST_P(PbrTerrainTest, WithoutCascadesTheSoftSunTermLightsTheGroundBehindTheRidge) {
    load("ridge");
    sun_at(90.0f, 20.0f);
    set_pbr("none");
    const camera::FrameCamera camera = south_camera();
    const auto rgba = snapshot(kW, kH, camera, "pbr_ridge_none");
    const D3 eye = {0.0, 1200.0, 1360.0};
    // Flat ground: n.L = sin 20 = 0.342 lies above the soft term's ramp.
    for (double x : {620.0, 1120.0, 200.0})
        expect_near(pixel(rgba, kW, project(camera, kW, kH, {x, 0.0, kRow})),
                    host_fragment({0, 1, 0}, {x - 640.0, 0.0, 0.0}, eye, 0.0, 1.0, light_from(90.0f, 20.0f)), 3);
    // The renderer exists and drew its cascades, but the block carries none.
    ASSERT_TRUE(scene_->pbr_objects().shadows.renderer);
    EXPECT_EQ(scene_->pbr_objects().shadows.renderer->uniforms.technique_reserved[0], 1.0f);
}

TEST_P(PbrTerrainTest, TheCascadeDebugViewPaintsGreen) {
    load("ridge");
    set_pbr("pcss", 34u);
    const camera::FrameCamera camera = south_camera();
    qv::testing::LogCapture log;
    ::testing::internal::CaptureStderr();
    const auto rgba = snapshot(kW, kH, camera, "pbr_ridge_debug34");
    const std::string console = ::testing::internal::GetCapturedStderr();
    // Every PBR snapshot logs the overlay switches it drew with, at debug
    // level and never on the console.
    const qv::testing::LogRecord overlay{foundation::util::log::Level::Debug, std::string(kSnapshotLogTarget),
                                     "terrain snapshot overlay_params: enabled=0, opacity=1, blend=0, solid=1"};
    const auto records = log.records();
    EXPECT_NE(std::find(records.begin(), records.end(), overlay), records.end());
    EXPECT_EQ(console.find("overlay_params"), std::string::npos) << console;
    for (double x : {200.0, 620.0, 920.0, 1120.0})
        expect_near(pixel(rgba, kW, project(camera, kW, kH, {x, 0.0, kRow})), {0, 255, 0, 255}, 0);
    // The background is not terrain and keeps its colour.
    expect_near(pixel(rgba, kW, {0, 0}), {128, 179, 230, 255}, 1);
}

TEST_P(PbrTerrainTest, RefusedUpdatesLeaveTheConfigurationAndTheShadowsAsTheyWere) {
    load("ridge");
    ::testing::internal::CaptureStdout();
    commands::cmd::SetTerrainPbr nothing;
    ASSERT_TRUE(scene_->set_terrain_pbr(nothing));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[terrain_pbr] updated: PBR: OFF | shadow=pcss res=2048 | IBL=1.00 rot=0.0 exp=1.00 | msaa=1 "
              "normal=1.00 | tonemap=aces\n");
    // Disabled: the budget is checked but nothing is built.
    EXPECT_FALSE(scene_->pbr_objects().shadows.renderer);

    const struct {
        std::uint32_t res;
        const char* technique;
        const char* refusal;
    } refusals[] = {
        {1000, "pcss", "shadow resolution must be a positive power of two, got 1000"},
        {4096, "evsm", "shadow resources require 1280.0 MiB, exceeding the 512 MiB shadow budget"},
        {10000, "hard", "shadow resources require 1024.0 MiB, exceeding the 512 MiB shadow budget"},
    };
    for (bool enabled : {false, true}) {
        for (const auto& r : refusals) {
            commands::cmd::SetTerrainPbr update;
            update.enabled = enabled;
            update.shadow_map_res = r.res;
            update.shadow_technique = r.technique;
            update.exposure = 3.0f;
            ::testing::internal::CaptureStdout();
            auto refused = scene_->set_terrain_pbr(update);
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().full_text(), r.refusal);
            EXPECT_FALSE(scene_->pbr_config().enabled);
            EXPECT_EQ(scene_->pbr_config().shadow_map_res, 2048u);
            EXPECT_EQ(scene_->pbr_config().exposure, 1.0f);
            EXPECT_FALSE(scene_->pbr_objects().shadows.renderer);
        }
    }
    // 300 is raised to 512; 4096 fits without moments.
    commands::cmd::SetTerrainPbr small;
    small.enabled = true;
    small.shadow_map_res = 300u;
    ASSERT_TRUE(scene_->set_terrain_pbr(small));
    EXPECT_EQ(scene_->pbr_config().shadow_map_res, 512u);
    EXPECT_EQ(scene_->pbr_objects().shadows.renderer->shadow_map_size(), 512u);
}

TEST_P(PbrTerrainTest, ShadowObjectsAreBuiltOncePerSizeAndMomentFlag) {
    load("ridge");
    commands::cmd::SetTerrainPbr pcss;
    pcss.enabled = true;
    pcss.shadow_technique = "pcss";
    pcss.shadow_map_res = 2048u;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(scene_->set_terrain_pbr(pcss));
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed,
              "[terrain_scene] CSM renderer created, shadow_map_size=2048, has_moment_maps=false\n"
              "[terrain_scene] Shadows initialized (moment_maps=false)\n"
              "[terrain_pbr] updated: PBR: ON | shadow=pcss res=2048 | IBL=1.00 rot=0.0 exp=1.00 | msaa=1 "
              "normal=1.00 | tonemap=aces\n");
    const auto& shadows = scene_->pbr_objects().shadows;
    EXPECT_FALSE(shadows.moment_pass);
    EXPECT_FALSE(shadows.blur_pass);
    ASSERT_TRUE(shadows.csm_uniforms);
    EXPECT_EQ(shadows.csm_uniforms->size(), 864u);
    const std::uint64_t built = shadows.renderers_created;
    ASSERT_TRUE(scene_->set_terrain_pbr(pcss));
    EXPECT_EQ(shadows.renderers_created, built);

    commands::cmd::SetTerrainPbr evsm = pcss;
    evsm.shadow_technique = "evsm";
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(scene_->set_terrain_pbr(evsm));
    printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("[terrain_scene] Shadows initialized (moment_maps=true)\n"), std::string::npos) << printed;
    EXPECT_EQ(shadows.renderers_created, built + 1);
    EXPECT_TRUE(shadows.moment_pass);
    EXPECT_TRUE(shadows.blur_pass);
    EXPECT_TRUE(shadows.renderer->moment_maps());


    // Denoise is stored and its pass made once, never run. OpenGL ES cannot
    // read the depth binding the filter weighs by: there the failure is
    // reported and the command still succeeds.
    commands::cmd::SetTerrainPbr denoise;
    denoise.denoise.emplace().enabled = true;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(scene_->set_terrain_pbr(denoise));
    printed = ::testing::internal::GetCapturedStdout();
    const std::string reported = ::testing::internal::GetCapturedStderr();
    if (GetParam() == gpu::Backend::Gl) {
        EXPECT_EQ(reported.rfind("[terrain] Failed to initialize denoise pass: ", 0), 0u) << reported;
        EXPECT_FALSE(scene_->pbr_objects().denoise);
        return;
    }
    EXPECT_EQ(printed.rfind("[terrain] Denoise pass initialized\n", 0), 0u) << printed;
    EXPECT_TRUE(scene_->pbr_objects().denoise);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(scene_->set_terrain_pbr(denoise));
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Denoise"), std::string::npos);
}

TEST_P(PbrTerrainTest, TheMomentPassesRunAfterTheCascades) {
    load("ridge");
    sun_at(90.0f, 20.0f);
    // Only the passes are checked, not the picture: the smallest cascades
    // and a small frame, since the moment and blur passes cost time per
    // cascade texel on a software device.
    commands::cmd::SetTerrainPbr update;
    update.enabled = true;
    update.shadow_technique = "evsm";
    update.shadow_map_res = 512;
    auto applied = scene_->set_terrain_pbr(update);
    ASSERT_TRUE(applied) << applied.error().full_text();
    (void)snapshot(32, 24, south_camera(), "pbr_ridge_evsm");
    const auto& shadows = scene_->pbr_objects().shadows;
    EXPECT_TRUE(shadows.moment_pass);
    // A blur that failed would have been dropped.
    EXPECT_TRUE(shadows.blur_pass);
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(PbrTerrainTest, ANewDemGetsShadowBindGroupsForItsHeightmap) {
    load("ridge");
    set_pbr("pcf");
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(scene_->init_shadow_depth_pipeline());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[terrain_scene] Shadow depth pipeline initialized (4 cascades)\n");
    const auto& shadows = scene_->pbr_objects().shadows;
    ASSERT_EQ(shadows.bind_groups.size(), 4u);
    ASSERT_EQ(shadows.pass_uniforms.size(), 4u);
    EXPECT_EQ(shadows.pass_uniforms[3].size(), 128u);
    EXPECT_EQ(scene_->shadow_bind_group_generation(), scene_->terrain_generation());
    // A second call finds the pipeline and makes nothing.
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(scene_->init_shadow_depth_pipeline());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    load("plateaus");
    EXPECT_EQ(shadows.bind_groups.size(), 4u);
    EXPECT_EQ(scene_->shadow_bind_group_generation(), scene_->terrain_generation());
}

QV_GPU_TEST_ON_BACKENDS(PbrTerrainTest);

}  // namespace
}  // namespace qv::viewer::terrain
