// The heightfield maps' sizes, dispatches and uniform blocks, and the maps
// in the scene: made when PBR and a map are on, following the DEM and the
// resolution scale, handed to nothing when the terrain is missing. The
// maps' values against host references are the Python tests' own
// (tests/py/viewer/test_viewer_terrain_heightfield.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "terrain/renderer/passes/heightfield/heightfield_passes.hpp"
#include "viewer/terrain/gpu/heightfield_compute.hpp"
#include "viewer/terrain/gpu/terrain_scene_fixture.hpp"

namespace qv::viewer::terrain {
namespace {

using testing::Rgba;
using testing::TerrainSceneTest;

struct SizeCase {
    std::uint32_t width, height;
    float scale;
    std::array<std::uint32_t, 2> map;
    std::array<std::uint32_t, 3> groups;
};

TEST(HeightfieldMapSize, IsTheTruncatedScaledDemAndAtLeastOneTexel) {
    const SizeCase cases[] = {
        {1000, 600, 0.5f, {500, 300}, {63, 38, 1}},
        {2048, 2048, 0.5f, {1024, 1024}, {128, 128, 1}},
        {64, 64, 0.5f, {32, 32}, {4, 4, 1}},
        {4, 4, 0.1f, {1, 1}, {1, 1, 1}},  // 0.4 truncates to 0, raised to 1
        {17, 9, 1.0f, {17, 9}, {3, 2, 1}},
    };
    for (const SizeCase& c : cases) {
        const auto size = heightfield_map_size(c.width, c.height, c.scale);
        EXPECT_EQ(size, c.map) << c.width << "x" << c.height << " at " << c.scale;
        EXPECT_EQ(qv::terrain::heightfield_dispatch::heightfield_workgroups(size[0], size[1]), c.groups);
    }
}

TerrainValues terrain_of(std::uint32_t w, std::uint32_t h) {
    TerrainValues t;
    t.width = w;
    t.height = h;
    t.span = {640.0, 320.0};
    t.z_scale = 2.0f;
    t.min_h = 100.0f;
    return t;
}

TEST(HeightfieldUniforms, CarryTheSettingsSpacingAndSizes) {
    commands::ViewerHeightAoConfig ao;
    ao.directions = 8;
    ao.steps = 20;
    ao.max_distance = 150.0f;
    ao.strength = 0.5f;
    const HeightfieldUniforms u = height_ao_uniforms(ao, terrain_of(64, 32), {32, 16});
    EXPECT_EQ(u.params0, (std::array<float, 4>{8.0f, 20.0f, 150.0f, 0.5f}));
    EXPECT_EQ(u.params1, (std::array<float, 4>{10.0f, 10.0f, 2.0f, 100.0f}));
    EXPECT_EQ(u.params2, (std::array<float, 4>{32.0f, 16.0f, 64.0f, 32.0f}));
    EXPECT_EQ(u.params3, (std::array<float, 4>{}));
}

TEST(HeightfieldUniforms, HardSunVisibilityMarchesOneSampleWithoutSoftness) {
    struct Case {
        const char* mode;
        float samples, softness;
    };
    const Case cases[] = {{"soft", 6.0f, 2.5f}, {"hard", 1.0f, 0.0f}, {"HARD", 1.0f, 0.0f}, {"hardly", 6.0f, 2.5f}};
    for (const Case& c : cases) {
        commands::ViewerSunVisConfig sun;
        sun.mode = c.mode;
        sun.samples = 6;
        sun.softness = 2.5f;
        sun.steps = 30;
        sun.max_distance = 90.0f;
        sun.bias = 0.05f;
        const HeightfieldUniforms u = sun_vis_uniforms(sun, terrain_of(64, 32), {64, 32}, {0.6f, 0.8f, 0.0f});
        EXPECT_EQ(u.params0, (std::array<float, 4>{c.samples, 30.0f, 90.0f, c.softness})) << c.mode;
        EXPECT_EQ(u.params3, (std::array<float, 4>{0.6f, 0.8f, 0.0f, 0.05f}));
    }
}

class HeightfieldSceneTest : public TerrainSceneTest {
protected:
    void enable(float ao_scale, float sun_scale, bool ao_on = true, bool sun_on = true) {
        commands::cmd::SetTerrainPbr pbr;
        pbr.enabled = true;
        commands::ViewerHeightAoConfig ao;
        ao.enabled = ao_on;
        ao.resolution_scale = ao_scale;
        pbr.height_ao = ao;
        commands::ViewerSunVisConfig sun;
        sun.enabled = sun_on;
        sun.resolution_scale = sun_scale;
        pbr.sun_visibility = sun;
        ASSERT_TRUE(scene_->set_terrain_pbr(pbr));
    }
    void frame() { (void)snapshot(16, 12, orbit_camera(), "heightfield"); }
    static std::array<std::uint32_t, 2> size_of(const std::optional<HeightfieldMap>& map) {
        EXPECT_TRUE(map);
        if (!map) return {0, 0};
        const gpu::Extent3D& e = map->texture.size();
        EXPECT_EQ((std::array<std::uint32_t, 2>{e.width, e.height}), map->size);
        return map->size;
    }
};

TEST_P(HeightfieldSceneTest, WithoutATerrainThereIsNothingToMake) {
    const auto made = scene_->init_heightfield_compute_pipelines();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().display(), "No terrain loaded");
    EXPECT_FALSE(scene_->heightfield_compute().height_ao_view());
    EXPECT_FALSE(scene_->heightfield_compute().sun_visibility_view());
}

TEST_P(HeightfieldSceneTest, APbrFrameMakesTheEnabledMapsAtTheScaledDemSize) {
    load("flat32");
    frame();
    // PBR off: no map yet.
    EXPECT_FALSE(scene_->heightfield_compute().height_ao_map());
    ::testing::internal::CaptureStdout();
    enable(0.5f, 0.25f, true, false);
    frame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[terrain] Height AO compute pipeline initialized (16x16)"), std::string::npos) << out;
    EXPECT_EQ(size_of(scene_->heightfield_compute().height_ao_map()), (std::array<std::uint32_t, 2>{16, 16}));
    EXPECT_FALSE(scene_->heightfield_compute().sun_visibility_map());
    enable(0.5f, 0.25f);
    frame();
    EXPECT_EQ(size_of(scene_->heightfield_compute().sun_visibility_map()), (std::array<std::uint32_t, 2>{8, 8}));
}

TEST_P(HeightfieldSceneTest, TheMapsFollowANewDemAndANewScale) {
    load("flat32");
    enable(0.5f, 0.5f);
    frame();
    const auto& maps = scene_->heightfield_compute();
    EXPECT_EQ(size_of(maps.height_ao_map()), (std::array<std::uint32_t, 2>{16, 16}));
    // A 64 x 64 DEM after the 32 x 32 one: the maps are 32 x 32, so the
    // dispatch covers the whole of them.
    load("plateaus");
    frame();
    EXPECT_EQ(size_of(maps.height_ao_map()), (std::array<std::uint32_t, 2>{32, 32}));
    EXPECT_EQ(size_of(maps.sun_visibility_map()), (std::array<std::uint32_t, 2>{32, 32}));
    enable(1.0f, 0.1f);
    frame();
    EXPECT_EQ(size_of(maps.height_ao_map()), (std::array<std::uint32_t, 2>{64, 64}));
    EXPECT_EQ(size_of(maps.sun_visibility_map()), (std::array<std::uint32_t, 2>{6, 6}));
    // A 4 x 4 DEM at 0.1 still gets one texel, written by the pass: the
    // flat-topped terrain is unoccluded and fully lit.
    load("two_bands");
    frame();
    EXPECT_EQ(size_of(maps.sun_visibility_map()), (std::array<std::uint32_t, 2>{1, 1}));
    auto texels = HeightfieldCompute::read_map(device(), queue(), *maps.sun_visibility_map());
    ASSERT_TRUE(texels) << texels.error().display();
    EXPECT_EQ(texels->values, std::vector<float>{1.0f});
}

// The filmic curve and gamma of the PBR shader, and their inverse.
double tone(double x) {
    const double a = std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
    return std::pow(a, 1.0 / 2.2);
}
double untone(double c) {
    double lo = 0.0, hi = 16.0;
    for (int i = 0; i < 80; ++i) {
        const double mid = 0.5 * (lo + hi);
        (tone(mid) < c ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST_P(HeightfieldSceneTest, HeightAoDarkensThePitFloorByItsMapValue) {
    // Without sun light the pit floor is lit by the hemisphere term alone,
    // which the AO value scales: the picture with AO is the picture
    // without it, its linear light times the map's texel. The point at uv
    // (0.53, 0.53) reads AO texel (8, 8); its normal comes from floor
    // texels only, and the floor is flat (no ground bounce).
    load("pit16");
    TerrainValues& t = *scene_->terrain_values();
    t.sun_intensity = 0.0f;
    t.ambient = 1.0f;
    const double u = 0.53125;
    const foundation::math::DVec3 floor{t.origin[0] + u * t.span[0], 0.0, t.origin[1] + u * t.span[1]};
    const camera::FrameCamera camera = camera_above(floor, 240.0, 40.0);
    const auto at = project(camera, 64, 64, floor);

    commands::cmd::SetTerrainPbr pbr;
    pbr.enabled = true;
    pbr.shadow_technique = "none";
    ASSERT_TRUE(scene_->set_terrain_pbr(pbr));
    const Rgba off = pixel(snapshot(64, 64, camera, "pit_ao_off"), 64, at);
    commands::ViewerHeightAoConfig ao;
    ao.enabled = true;
    ao.directions = 8;
    ao.steps = 16;
    ao.max_distance = 60.0f;
    ao.resolution_scale = 1.0f;
    pbr.height_ao = ao;
    ASSERT_TRUE(scene_->set_terrain_pbr(pbr));
    const Rgba on = pixel(snapshot(64, 64, camera, "pit_ao_on"), 64, at);
    auto texels = HeightfieldCompute::read_map(device(), queue(), *scene_->heightfield_compute().height_ao_map());
    ASSERT_TRUE(texels) << texels.error().display();
    const double value = texels->values[8 * 16 + 8];
    ASSERT_LT(value, 0.8);  // the floor sees the walls all round
    const int want_off[] = {off.r, off.g, off.b};
    const int got_on[] = {on.r, on.g, on.b};
    for (int c = 0; c < 3; ++c) {
        const double predicted = 255.0 * tone(untone(want_off[c] / 255.0) * value);
        EXPECT_NEAR(got_on[c], predicted, std::max(0.02 * predicted, 1.0)) << "channel " << c;
    }
    EXPECT_LT(on.g, off.g - 10);
}

QV_GPU_TEST_ON_BACKENDS(HeightfieldSceneTest);

}  // namespace
}  // namespace qv::viewer::terrain
