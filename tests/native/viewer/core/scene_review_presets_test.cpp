// A scene-review preset on a headless terrain scene: the values stored into
// the loaded terrain and the viewer's sky settings, and the terrain-shading
// update reaching the scene.
#include <gtest/gtest.h>

#include "foundation/json/json_reader.hpp"
#include "viewer/core/scene_review_presets.hpp"
#include "viewer/terrain/gpu/terrain_scene_fixture.hpp"

namespace qv::viewer {
namespace {

foundation::json::Value preset_of(std::string_view text) {
    auto value = foundation::json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? std::move(value).value() : foundation::json::Value{};
}

class ScenePresetOnSceneTest : public terrain::testing::TerrainSceneTest {};

TEST_P(ScenePresetOnSceneTest, StoresIntoTheLoadedTerrainWithinLimitsAndSetsTheSky) {
    load("flat32");
    const terrain::TerrainValues before = *scene_->terrain();
    SkySettings sky;
    sky.model = 2;
    const foundation::json::Value preset = preset_of(R"({"cam_phi": 10, "phi": 30, "theta": 2, "cam_radius": 10,
        "camera": {"fov": 200}, "sun_elevation": -120, "sun": {"intensity": -3, "azimuth_deg": 400},
        "zscale": 0, "ambient": 0.75, "shadow": 0.25, "background": [1, 0], "water_level": 3,
        "water_color": [0.1, 0.2, 0.3], "exposure": 2, "sky": {"turbidity": 50, "enabled": true}})");
    apply_scene_preset_to(&*scene_, sky, &preset);

    const terrain::TerrainValues& t = *scene_->terrain();
    EXPECT_EQ(t.cam_phi_deg, 10.0f);
    EXPECT_EQ(t.cam_theta_deg, 5.0f);
    EXPECT_EQ(t.cam_radius, 100.0f);
    EXPECT_EQ(t.cam_fov_deg, 120.0f);
    EXPECT_EQ(t.sun_elevation_deg, -90.0f);
    EXPECT_EQ(t.sun_intensity, 0.0f);
    EXPECT_EQ(t.sun_azimuth_deg, 400.0f);
    EXPECT_EQ(t.z_scale, 0.01f);
    EXPECT_EQ(t.ambient, 0.75f);
    EXPECT_EQ(t.shadow_intensity, 0.25f);
    EXPECT_EQ(t.background, before.background);
    EXPECT_EQ(t.water_level, 3.0f);
    EXPECT_EQ(t.water_color, (std::array{0.1f, 0.2f, 0.3f}));
    // Only values are stored: the target, the heights and the GPU objects stay.
    EXPECT_EQ(t.cam_target, before.cam_target);
    EXPECT_EQ(t.heights, before.heights);
    EXPECT_EQ(scene_->terrain_generation(), before.generation);

    EXPECT_TRUE(sky.enabled);
    EXPECT_EQ(sky.turbidity, 50.0f);
    EXPECT_EQ(sky.ground_albedo, 0.3f);
    EXPECT_EQ(sky.intensity, 1.0f);
    // The top-level exposure is the terrain shading's, not the sky's.
    EXPECT_EQ(sky.exposure, 1.0f);
    EXPECT_EQ(sky.model, 2u);
}

TEST_P(ScenePresetOnSceneTest, WithoutALoadedTerrainOnlyTheSkyChanges) {
    SkySettings sky;
    const foundation::json::Value preset = preset_of(R"({"phi": 10, "sky": {"enabled": true}})");
    apply_scene_preset_to(&*scene_, sky, &preset);
    EXPECT_FALSE(scene_->terrain());
    EXPECT_TRUE(sky.enabled);
    EXPECT_EQ(sky.turbidity, 2.0f);
    EXPECT_EQ(sky.ground_albedo, 0.3f);

    SkySettings without_scene;
    const foundation::json::Value off = preset_of(R"({"sky": {}})");
    apply_scene_preset_to(nullptr, without_scene, &off);
    EXPECT_FALSE(without_scene.enabled);
    EXPECT_EQ(without_scene.turbidity, 2.0f);
    EXPECT_EQ(without_scene.ground_albedo, 0.3f);
    EXPECT_EQ(without_scene.intensity, 1.0f);
    EXPECT_EQ(without_scene.exposure, 1.0f);
}

TEST_P(ScenePresetOnSceneTest, NoPresetOrNoSkyObjectLeavesTheSkyAlone) {
    load("flat32");
    const SkySettings defaults;
    SkySettings sky;
    apply_scene_preset_to(&*scene_, sky, nullptr);
    const foundation::json::Value preset = preset_of(R"({"sky": true, "turbidity": 9, "cam_phi": 20})");
    apply_scene_preset_to(&*scene_, sky, &preset);
    EXPECT_EQ(scene_->terrain()->cam_phi_deg, 20.0f);
    EXPECT_EQ(sky.enabled, defaults.enabled);
    EXPECT_EQ(sky.turbidity, defaults.turbidity);
    EXPECT_EQ(sky.intensity, defaults.intensity);
}

TEST_P(ScenePresetOnSceneTest, OneShadingUpdateReachesTheScene) {
    // A scene without a loaded terrain takes the update too.
    const foundation::json::Value on = preset_of(R"({"dof": {"enabled": true}, "lens_effects": {"enabled": true},
                                         "exposure": 2})");
    const auto applied = apply_pbr_preset_to(&*scene_, &on);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_TRUE(scene_->finishing().lens_effects.enabled);
    EXPECT_EQ(scene_->finishing().lens_effects.vignette_radius, 0.7f);
    EXPECT_EQ(scene_->finishing().lens_effects.vignette_softness, 0.3f);
    // Depth of field switched on by the preset alone focuses where the
    // record's defaults say, not at the nearest distance allowed.
    EXPECT_TRUE(scene_->finishing().dof_settings.enabled);
    EXPECT_EQ(scene_->finishing().dof_settings.focus_distance, 100.0f);
    EXPECT_EQ(scene_->finishing().dof_settings.f_stop, 5.6f);
    EXPECT_EQ(scene_->finishing().dof_settings.focal_length, 50.0f);

    // Sub-configurations that are no objects keep the current ones.
    load("flat32");
    const foundation::json::Value kept = preset_of(R"({"dof": [], "lens_effects": true, "height_ao": true})");
    ASSERT_TRUE(apply_pbr_preset_to(&*scene_, &kept));
    EXPECT_TRUE(scene_->finishing().dof_settings.enabled);
    EXPECT_TRUE(scene_->finishing().lens_effects.enabled);

    const foundation::json::Value off = preset_of(R"({"dof": {"f_stop": 2}})");
    ASSERT_TRUE(apply_pbr_preset_to(&*scene_, &off));
    EXPECT_FALSE(scene_->finishing().dof_settings.enabled);
    EXPECT_EQ(scene_->finishing().dof_settings.f_stop, 2.0f);
}

// A scene whose terrain-shading configuration is checked against the shadow
// budget and kept whole.
template <class Scene>
concept BudgetedPbr = requires(const Scene& scene) { scene.pbr_config().exposure; };

template <class Scene>
void expect_refusal_wrapped_and_nothing_changed(Scene& scene) {
    if constexpr (BudgetedPbr<Scene>) {
        const foundation::json::Value first = preset_of(R"({"exposure": 2})");
        ASSERT_TRUE(apply_pbr_preset_to(&scene, &first));
        EXPECT_EQ(scene.pbr_config().exposure, 2.0f);
        const foundation::json::Value refused =
            preset_of(R"({"shadow_technique": "evsm", "shadow_map_res": 4096, "exposure": 3})");
        const auto applied = apply_pbr_preset_to(&scene, &refused);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(),
                  "scene-review terrain PBR preset rejected: shadow resources require 1280.0 MiB, exceeding the "
                  "512 MiB shadow budget");
        EXPECT_EQ(scene.pbr_config().exposure, 2.0f);
    } else {
        GTEST_SKIP() << "the terrain scene keeps no budgeted shading configuration to refuse";
    }
}

TEST_P(ScenePresetOnSceneTest, ARefusedUpdateIsWrappedAndChangesNothing) {
    load("flat32");
    expect_refusal_wrapped_and_nothing_changed(*scene_);
}

QV_GPU_TEST_ON_BACKENDS(ScenePresetOnSceneTest);

TEST(ScenePresetWithoutScene, TheShadingUpdateSucceedsAndDoesNothing) {
    const foundation::json::Value preset = preset_of(R"({"shadow_technique": "evsm", "shadow_map_res": 4096})");
    EXPECT_TRUE(apply_pbr_preset_to(nullptr, &preset));
    EXPECT_TRUE(apply_pbr_preset_to(nullptr, nullptr));
}

}  // namespace
}  // namespace qv::viewer
