// The ground plane and water surface as scene families: what enabling
// installs, the water's clamps, the state a new sample count keeps, and the
// uniform slots the setters and the animation write.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/raster/gpu/ground_plane.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "scene/raster/gpu/water_surface.hpp"

namespace qv::scene {
namespace {

// Drives two optional sheets through the scene's free functions and reads the results from their
// renderers' parameters and uniforms. Enabling a sheet installs a family and disabling removes it,
// after which its lookup returns null. The helper below supplies a small scene, or null with the
// failure recorded, so each test asserts on it first. The sample count tests change settings,
// switch the scene to 4 samples and look the renderer up again, since the state must survive
// whatever the switch rebuilds.
std::unique_ptr<Scene> small_scene() {
    auto scene = Scene::create(32, 32, 8, "viridis");
    EXPECT_TRUE(scene) << scene.error().message();
    return scene ? std::move(*scene) : nullptr;
}

TEST(WaterSurfaceFamilyTest, FlowDirectionIsScaledToUnitLengthOrZero) {
    struct Case {
        float x, y, want_x, want_y;
    };
    // The vector 3, 4 has length 5 and becomes 0.6, 0.8. A zero vector cannot be scaled to unit
    // length, and one with an infinite or NaN component gives zero as well, so no NaN reaches the
    // result in these cases.
    for (const Case& c : {Case{3, 4, 0.6f, 0.8f}, Case{-2, 0, -1, 0}, Case{0, 0, 0, 0}, Case{INFINITY, 1, 0, 0},
                          Case{NAN, 1, 0, 0}}) {
        const auto flow = unit_flow_direction(c.x, c.y);
        EXPECT_FLOAT_EQ(flow[0], c.want_x) << c.x << " " << c.y;
        EXPECT_FLOAT_EQ(flow[1], c.want_y) << c.x << " " << c.y;
    }
}

TEST(WaterSurfaceFamilyTest, FoamParamsAreClampedSilently) {
    // Each argument breaks a different bound: width has a floor of 0, intensity a ceiling of 1 and
    // noise scale a floor of 1.
    const FoamParams low = clamped_foam_params(-3.0f, 2.0f, 0.5f);
    EXPECT_EQ(low.width_px, 0.0f);
    EXPECT_EQ(low.intensity, 1.0f);
    EXPECT_EQ(low.noise_scale, 1.0f);
    const FoamParams kept = clamped_foam_params(4.0f, 0.25f, 30.0f);
    EXPECT_EQ(kept.width_px, 4.0f);
    EXPECT_EQ(kept.intensity, 0.25f);
    EXPECT_EQ(kept.noise_scale, 30.0f);
    // NaN falls to the floor for width and noise scale but passes through for intensity.
    const FoamParams nan = clamped_foam_params(NAN, NAN, NAN);
    EXPECT_EQ(nan.width_px, 0.0f);
    EXPECT_TRUE(std::isnan(nan.intensity));
    EXPECT_EQ(nan.noise_scale, 1.0f);
}

TEST(WaterSurfaceFamilyTest, EnablingInstallsTheDefaultBlockAndTheMaskIsRefusedWithoutWater) {
    auto scene = small_scene();
    ASSERT_TRUE(scene);
    // The mask belongs to the water family, so before enabling there is nothing to hold it and the
    // caller gets an error.
    const auto refused = set_water_mask(*scene, 1, 1, {255});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Water surface not enabled. Call enable_water_surface() first.");
    ASSERT_TRUE(enable_water_surface(*scene));
    WaterSurfaceFamily* water = water_surface_family(*scene);
    ASSERT_NE(water, nullptr);
    const auto& u = water->renderer().uniforms();
    // Lane 2 of surface_params is the visibility switch, 1 here and 0 once the sheet is disabled.
    // Lane 3 of foam_params tells whether a mask was given; it stays 0 while the 1 x 1 placeholder
    // is in use.
    EXPECT_EQ(u.surface_params, (std::array<float, 4>{1000.0f, 0.0f, 1.0f, 0.7f}));
    EXPECT_EQ(u.foam_params, (std::array<float, 4>{2.0f, 0.0f, 20.0f, 0.0f}));
    EXPECT_EQ(water->renderer().index_count(), 6144u);
    EXPECT_EQ(water->renderer().mask_size(), (std::array<std::uint32_t, 2>{1, 1}));

    // Steps add up: two of 0.5 bring the time to 1.0, where a step that replaced it would leave
    // 0.5.
    water->renderer().step_animation(0.5f);
    water->renderer().step_animation(0.5f);
    EXPECT_EQ(water->renderer().uniforms().wave_params, (std::array<float, 4>{0.1f, 2.0f, 1.0f, 1.0f}));

    ASSERT_TRUE(set_water_mask(*scene, 3, 4, std::vector<std::uint8_t>(12, 255)));
    EXPECT_EQ(water->renderer().mask_size(), (std::array<std::uint32_t, 2>{3, 4}));
    EXPECT_EQ(water->renderer().uniforms().foam_params[3], 1.0f);
    // A zero-sided mask is refused and the previous one stays.
    const auto empty = set_water_mask(*scene, 0, 4, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(water->renderer().mask_size(), (std::array<std::uint32_t, 2>{3, 4}));

    // This removes the family, so the water pointer must not be used afterwards; the check looks
    // it up again.
    disable_water_surface(*scene);
    EXPECT_EQ(water_surface_family(*scene), nullptr);
}

TEST(WaterSurfaceFamilyTest, ANewSampleCountKeepsRecordSwitchTimeAndMask) {
    auto scene = small_scene();
    ASSERT_TRUE(scene);
    ASSERT_TRUE(enable_water_surface(*scene));
    auto& before = water_surface_family(*scene)->renderer();
    // The order matters: the preset comes after the switch and carries the mode Reflective. The
    // record then says Reflective while the sheet stays hidden, so switch and record must be
    // carried over separately.
    before.set_mode(render::water_surface::WaterSurfaceMode::Disabled);
    before.set_params(render::water_surface::water_surface_preset(render::water_surface::WaterSurfacePreset::Lake));
    before.step_animation(2.5f);
    ASSERT_TRUE(set_water_mask(*scene, 2, 1, {0, 255}));
    const auto sampled = scene->set_msaa_samples(4);
    ASSERT_TRUE(sampled) << sampled.error().message();

    // Fetched again after the change, since the earlier reference may no longer name the live
    // renderer.
    const auto& after = water_surface_family(*scene)->renderer();
    EXPECT_FALSE(after.enabled());  // a preset after "disabled" keeps the sheet hidden
    EXPECT_EQ(after.params().mode, render::water_surface::WaterSurfaceMode::Reflective);
    EXPECT_EQ(after.time(), 2.5f);
    EXPECT_EQ(after.mask_size(), (std::array<std::uint32_t, 2>{2, 1}));
    EXPECT_EQ(after.uniforms().foam_params[3], 1.0f);
    // The switch must also reach the uniforms: lane 2 is 0, where a freshly enabled sheet has 1.
    EXPECT_EQ(after.uniforms().surface_params[2], 0.0f);
}

TEST(GroundPlaneFamilyTest, ANewSampleCountKeepsTheRecordAndTheSwitch) {
    auto scene = small_scene();
    ASSERT_TRUE(scene);
    EXPECT_EQ(ground_plane_renderer(*scene), nullptr);
    ASSERT_TRUE(enable_ground_plane(*scene));
    auto* before = ground_plane_renderer(*scene);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->uniforms().plane_params, (std::array<float, 4>{1000.0f, 0.0f, 1.0f, 0.0001f}));
    // Hidden first and given a preset second, so the record's mode reads Grid while enabled()
    // stays false.
    before->set_mode(render::ground_plane::GroundPlaneMode::Disabled);
    before->set_params(render::ground_plane::ground_plane_preset(render::ground_plane::GroundPlanePreset::Architectural));
    ASSERT_TRUE(scene->set_msaa_samples(4));
    const auto* after = ground_plane_renderer(*scene);
    EXPECT_FALSE(after->enabled());
    // The spacing of 5 comes from the preset, so it shows that the record was carried over and not
    // reset to defaults.
    EXPECT_EQ(after->params().major_spacing, 5.0f);
    EXPECT_EQ(after->params().mode, render::ground_plane::GroundPlaneMode::Grid);
    disable_ground_plane(*scene);
    EXPECT_EQ(ground_plane_renderer(*scene), nullptr);
}

}  // namespace
}  // namespace qv::scene
