// The cloud methods shared by the generator and the real-time renderer:
// which family each change reaches, and that a refused preset changes
// neither.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "scene/settings/cloud_families.hpp"

namespace qv::scene::settings {
namespace {

// Runs the shared cloud setters against a scene holding the generator's parameters, the real-time
// renderer's, both or neither, then reads the stored values back. Each optional stands for a
// family that may be off, and an empty one goes to the setters as a null pointer. The setters
// return a result that is checked before any value is read. Every test builds its own scenes, so
// nothing carries over between tests.
struct Scene {
    std::optional<CloudShadowParams> generator;
    std::optional<render::clouds::CloudParams> realtime;

    // The pointers lead into this Scene's own optionals, so a family has to be emplaced before the
    // call that should reach it. Asking again for each setter keeps them current.
    CloudTargets targets() { return {generator ? &*generator : nullptr, realtime ? &*realtime : nullptr}; }
};

TEST(CloudFamilies, EveryMethodNeedsOneFamily) {
    Scene scene;
    // All the calls share one empty scene. "stormy" is a valid preset name, so its refusal comes
    // from the missing families and not from the name.
    const Result<void> results[] = {
        require_cloud_family(scene.targets()),
        set_cloud_scale(scene.targets(), 1.0f),
        set_cloud_density(scene.targets(), 1.0f),
        set_cloud_coverage(scene.targets(), 1.0f),
        set_cloud_wind(scene.targets(), 1.0f, 1.0f),
        set_cloud_wind_vector(scene.targets(), 1.0f, 1.0f, 1.0f),
        set_cloud_animation_preset(scene.targets(), "stormy"),
    };
    for (const auto& result : results) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), "Clouds not enabled. Call enable_clouds() or enable_cloud_shadows() first.");
    }
}

TEST(CloudFamilies, EachFamilyTakesTheValueWithItsOwnClamp) {
    Scene scene;
    scene.generator.emplace(QualityLevel::Medium);
    scene.realtime.emplace();
    // 1.5 lies above the generator's ceiling of 1 but within the real-time range, so a clamp
    // shared by both families would fail one of the two checks.
    ASSERT_TRUE(set_cloud_density(scene.targets(), 1.5f).ok());
    EXPECT_EQ(scene.generator->uniforms().cloud_density, 1.0f);
    EXPECT_EQ(scene.realtime->density, 1.5f);

    // The same 0.05 ends as 0.1 in one family and 10 in the other, since their scales have
    // different lower limits.
    ASSERT_TRUE(set_cloud_scale(scene.targets(), 0.05f).ok());
    EXPECT_EQ(scene.generator->uniforms().cloud_scale, 0.1f);
    EXPECT_EQ(scene.realtime->scale, 10.0f);

    ASSERT_TRUE(set_cloud_coverage(scene.targets(), 1.5f).ok());
    EXPECT_EQ(scene.generator->uniforms().cloud_coverage, 1.0f);
    EXPECT_EQ(scene.realtime->coverage, 1.0f);

    // The generator keeps the wind as an angle, the real-time renderer as a vector: (0, 1) becomes
    // pi / 2 in the first and stays (0, 1) in the second.
    ASSERT_TRUE(set_cloud_wind_vector(scene.targets(), 0.0f, 1.0f, 2.0f).ok());
    EXPECT_FLOAT_EQ(scene.generator->wind_direction(), std::numbers::pi_v<float> / 2);
    EXPECT_EQ(scene.generator->wind_strength(), 2.0f);
    EXPECT_EQ(scene.realtime->wind_direction, (std::array<float, 2>{0.0f, 1.0f}));
    EXPECT_EQ(scene.realtime->wind_strength, 2.0f);

    // An angle reaches the real-time renderer as a unit vector; only the
    // generator's strength is unbounded above.
    ASSERT_TRUE(set_cloud_wind(scene.targets(), std::numbers::pi_v<float>, 5.0f).ok());
    EXPECT_EQ(scene.generator->wind_strength(), 5.0f);
    EXPECT_FLOAT_EQ(scene.realtime->wind_direction[0], -1.0f);
    // The sine of pi rounded to a float is tiny but not zero, hence a tolerance instead of an
    // exact comparison.
    EXPECT_NEAR(scene.realtime->wind_direction[1], 0.0f, 1e-6f);
    EXPECT_EQ(scene.realtime->wind_strength, 2.0f);
}

TEST(CloudFamilies, OneFamilyAloneIsEnough) {
    Scene only_realtime;
    only_realtime.realtime.emplace();
    ASSERT_TRUE(set_cloud_density(only_realtime.targets(), 1.5f).ok());
    EXPECT_EQ(only_realtime.realtime->density, 1.5f);

    Scene only_generator;
    only_generator.generator.emplace(QualityLevel::Low);
    ASSERT_TRUE(set_cloud_animation_preset(only_generator.targets(), "Gentle").ok());
    EXPECT_EQ(only_generator.generator->base_speed(), (std::array<float, 2>{0.005f, 0.003f}));
    EXPECT_EQ(only_generator.generator->wind_strength(), 0.2f);
    // The generator alone takes any name, with its default row.
    ASSERT_TRUE(set_cloud_animation_preset(only_generator.targets(), "foggy").ok());
    // The default row replaces the 0.2 that "Gentle" left behind.
    EXPECT_EQ(only_generator.generator->wind_strength(), 1.0f);
}

TEST(CloudFamilies, PresetNamesMapOntoTheRealtimePresets) {
    // Several names share a real-time preset: "Calm" gives Gentle, and both "WINDY" and "stormy"
    // give Stormy. The mixed case shows that letter case is ignored.
    const struct {
        const char* name;
        render::clouds::CloudAnimationPreset preset;
        float realtime_strength;
    } cases[] = {
        {"static", render::clouds::CloudAnimationPreset::Static, 0.0f},
        {"Calm", render::clouds::CloudAnimationPreset::Gentle, 0.2f},
        {"moderate", render::clouds::CloudAnimationPreset::Moderate, 0.5f},
        {"WINDY", render::clouds::CloudAnimationPreset::Stormy, 1.2f},
        {"stormy", render::clouds::CloudAnimationPreset::Stormy, 1.2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.generator.emplace(QualityLevel::Medium);
        scene.realtime.emplace();
        ASSERT_TRUE(set_cloud_animation_preset(scene.targets(), c.name).ok());
        EXPECT_EQ(scene.realtime->animation_preset, c.preset);
        EXPECT_EQ(scene.realtime->wind_strength, c.realtime_strength);
        // The generator's strength is looked up by name because its rows are finer: windy and
        // stormy differ there, while both give 1.2 in real time.
        EXPECT_EQ(scene.generator->wind_strength(), cloud_shadow_preset(c.name).wind_strength);
    }
}

TEST(CloudFamilies, RefusedPresetChangesNeitherFamily) {
    Scene scene;
    scene.generator.emplace(QualityLevel::Medium);
    // The default row that an unknown name selects has direction 0 and strength 1, so these values
    // would be lost if the generator were changed before the name is refused.
    scene.generator->set_wind(0.5f, 2.5f);
    scene.realtime.emplace();
    const auto result = set_cloud_animation_preset(scene.targets(), "Foggy");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidArgument);
    // The message quotes the name in lower case although "Foggy" was passed in.
    EXPECT_EQ(result.error().message(), "Preset must be one of: static, gentle, moderate, stormy (got 'foggy')");
    EXPECT_EQ(scene.generator->wind_strength(), 2.5f);
    EXPECT_EQ(scene.generator->wind_direction(), 0.5f);
    EXPECT_EQ(scene.generator->base_speed(), (std::array<float, 2>{0.02f, 0.01f}));
    EXPECT_EQ(scene.realtime->animation_preset, render::clouds::CloudAnimationPreset::Moderate);
    EXPECT_EQ(scene.realtime->wind_strength, 0.5f);
}

}  // namespace
}  // namespace qv::scene::settings
