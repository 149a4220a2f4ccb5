/*
 * Pins the values that configuration records hold when built with no arguments, then checks how a
 * command carrying such records is copied and how a review state is validated. The default tests
 * compare exactly, so a changed initializer fails even when the difference is one rounding step.
 * The copy test alters the source after copying and reads only the copy. The validation test feeds
 * table rows through one state each and compares the single message returned, so it fixes the
 * order of the checks as well as their wording.
 */
#include "viewer/commands/config_records.hpp"

#include <gtest/gtest.h>

#include "viewer/commands/scene_review_records.hpp"
#include "viewer/commands/viewer_cmd.hpp"

namespace qv::viewer::commands {
namespace {

TEST(ConfigRecords, AScatterBatchWithoutWindTakesTheWireDefaults) {
    const ViewerTerrainScatterBatchConfig batch;
    EXPECT_FALSE(batch.wind.enabled);
    EXPECT_EQ(batch.wind.speed, 1.0f);
    EXPECT_EQ(batch.wind.rigidity, 0.5f);
    EXPECT_EQ(batch.wind.bend_extent, 1.0f);
    EXPECT_EQ(batch.wind.gust_frequency, 0.3f);
    EXPECT_EQ(batch.wind.direction_deg, 0.0f);
    EXPECT_EQ(batch.wind.fade_end, 0.0f);
    EXPECT_EQ(batch.color, (std::array<float, 4>{0.85f, 0.85f, 0.85f, 1.0f}));
    // One check covers three members: the condition turns true as soon as one of them is set.
    EXPECT_FALSE(batch.name || batch.max_draw_distance || batch.hlod_config);
    EXPECT_FALSE(batch.terrain_blend.enabled);
    EXPECT_EQ(batch.terrain_blend.bury_depth, 0.75f);
    EXPECT_EQ(batch.terrain_contact.strength, 0.35f);
    EXPECT_EQ(batch.terrain_contact.vertical_weight, 0.65f);
}

// Exact equality matters because a default reached by float arithmetic can land on a neighbouring
// value: 0.1f * 0.1f gives about 0.0100000007, while 0.01 rounded once gives about 0.0099999998,
// and the two compare unequal.
TEST(ConfigRecords, DecimalDefaultsAreTheNearestFloats) {
    // Each default against the decimal rounded once to float.
    EXPECT_EQ(ViewerVolumetricsConfig{}.density, static_cast<float>(0.01));
    EXPECT_EQ(ViewerSunVisConfig{}.bias, static_cast<float>(0.01));
    EXPECT_EQ(ViewerVectorOverlayConfig{}.depth_bias, static_cast<float>(0.001));
    EXPECT_EQ(ViewerVolumetricsConfig{}.height_falloff, static_cast<float>(0.1));
    EXPECT_EQ(ViewerDenoiseConfig{}.sigma_color, static_cast<float>(0.1));
    EXPECT_EQ(ViewerMaterialLayerConfig{}.wetness_strength, static_cast<float>(0.3));
    EXPECT_EQ(ViewerLensEffectsConfig{}.vignette_softness, static_cast<float>(0.3));
    EXPECT_EQ(ViewerDensityVolumeConfig{}.noise_strength, static_cast<float>(0.35));
    EXPECT_EQ(ViewerDofConfig{}.f_stop, static_cast<float>(5.6));
}

// The floats compared here, such as 6500, 0.5 and 0.25, are exactly representable in binary, so
// plain float literals are enough.
TEST(ConfigRecords, WireDefaultsHoldWhereTheSceneStartsElsewhere) {
    EXPECT_EQ(ViewerDofConfig{}.focus_distance, 100.0f);
    EXPECT_EQ(ViewerDofConfig{}.quality, "medium");
    EXPECT_EQ(ViewerMotionBlurConfig{}.samples, 8u);
    EXPECT_EQ(ViewerMotionBlurConfig{}.shutter_close, 0.5f);
    EXPECT_EQ(ViewerVolumetricsConfig{}.mode, "uniform");
    EXPECT_EQ(ViewerVolumetricsConfig{}.steps, 32u);
    EXPECT_TRUE(ViewerVolumetricsConfig{}.density_volumes.empty());
    EXPECT_EQ(ViewerTonemapConfig{}.operator_name, "aces");
    EXPECT_EQ(ViewerTonemapConfig{}.temperature, 6500.0f);
    EXPECT_TRUE(ViewerSkyConfig{}.aerial_perspective);
    EXPECT_FALSE(ViewerSkyConfig{}.enabled);
    const ViewerDensityVolumeConfig volume;
    EXPECT_EQ(volume.preset, "valley_fog");
    EXPECT_EQ(volume.size, (std::array<float, 3>{128.0f, 64.0f, 128.0f}));
    EXPECT_EQ(volume.resolution, (std::array<std::uint32_t, 3>{64, 32, 64}));
    EXPECT_EQ(volume.wind, (std::array<float, 3>{0.25f, 1.0f, 0.0f}));
    EXPECT_EQ(ViewerVectorOverlayConfig{}.halo_color, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.5f}));
    EXPECT_EQ(ViewerHeightAoConfig{}.directions, 6u);
    EXPECT_EQ(ViewerSunVisConfig{}.mode, "soft");
    EXPECT_EQ(ViewerDenoiseConfig{}.method, "atrous");
    EXPECT_EQ(ViewerDenoiseConfig{}.iterations, 3u);
}

TEST(ConfigRecords, CopyingACommandCopiesItsBoxedRecordsDeeply) {
    cmd::SetTerrainPbr original;
    ViewerDensityVolumeConfig plume;
    plume.preset = "plume";
    original.volumetrics.emplace().density_volumes.push_back(plume);
    cmd::SetTerrainPbr copy = original;
    // Two changes tell two kinds of sharing apart: a shared element would read "valley_fog" in the
    // copy, and a shared list would be empty after the clear. Both come after the copy is made,
    // otherwise they would be copied along.
    original.volumetrics->density_volumes[0].preset = "valley_fog";
    original.volumetrics->density_volumes.clear();
    // These two stop the test on failure, since the lines after them dereference the record and
    // index its first element.
    ASSERT_TRUE(copy.volumetrics);
    ASSERT_EQ(copy.volumetrics->density_volumes.size(), 1u);
    EXPECT_EQ(copy.volumetrics->density_volumes[0].preset, "plume");
    EXPECT_FALSE(copy.dof);
}

TEST(SceneReviewRecords, ValidationStopsAtTheFirstFaultInItsOrder) {
    const auto layer = [](std::string id) {
        ViewerReviewLayerConfig l;
        l.id = std::move(id);
        return l;
    };
    const auto variant = [](std::string id, std::vector<std::string> layers) {
        ViewerSceneVariantConfig v;
        v.id = std::move(id);
        v.active_layer_ids = std::move(layers);
        return v;
    };
    struct Case {
        std::vector<ViewerReviewLayerConfig> layers;
        std::vector<ViewerSceneVariantConfig> variants;
        // No value means that no variant is chosen; an empty string is a choice, and it fails
        // because no variant has that id.
        std::optional<std::string> active;
        // No value means that the state is valid.
        std::optional<std::string> error;
    };
    // Rows with several faults show which one wins. An empty layer id is reported ahead of an
    // empty variant id, an unknown layer or an unmatched active variant. With two variants named
    // "summer", the first one's unknown "rivers" is reported before the repeated id. Ids compare
    // by exact case, a single space counts as non-empty, and a variant may list the same layer
    // twice.
    const Case cases[] = {
        {{layer("roads"), layer("rivers")}, {variant("a", {"roads", "roads"})}, "a", std::nullopt},
        {{layer("")}, {variant("", {})}, std::nullopt, "review layer id must be non-empty"},
        {{layer("roads"), layer("roads")}, {}, std::nullopt, "Duplicate review layer ID: roads"},
        {{layer("roads")}, {variant("", {})}, std::nullopt, "scene variant id must be non-empty"},
        {{}, {variant("a", {}), variant("a", {})}, std::nullopt, "Duplicate scene variant ID: a"},
        {{layer("roads")}, {variant("a", {"roads", "rails"})}, std::nullopt,
         "Variant 'a' references unknown review layer ID 'rails'"},
        {{}, {variant("a", {})}, "", "active_variant_id '' does not match any variant"},
        {{}, {}, std::nullopt, std::nullopt},
        // A variant may switch on no layer at all, also with none declared.
        {{}, {variant("summer", {})}, "summer", std::nullopt},
        {{layer("A"), layer("a"), layer(" ")}, {variant("a", {"a", "A", " "})}, "a", std::nullopt},
        {{layer("")}, {variant("summer", {"rivers"})}, "autumn", "review layer id must be non-empty"},
        {{layer("roads")}, {variant("summer", {"rivers"}), variant("summer", {})}, std::nullopt,
         "Variant 'summer' references unknown review layer ID 'rivers'"},
        {{}, {variant("summer", {"roads"})}, std::nullopt, "Variant 'summer' references unknown review layer ID 'roads'"},
        {{layer("a")}, {variant("v", {"A"})}, std::nullopt, "Variant 'v' references unknown review layer ID 'A'"},
        {{layer("a")}, {variant("a", {})}, "A", "active_variant_id 'A' does not match any variant"},
    };
    for (const auto& c : cases) {
        ViewerSceneReviewStateConfig state;
        state.review_layers = c.layers;
        state.variants = c.variants;
        state.active_variant_id = c.active;
        EXPECT_EQ(state.validate(), c.error);
    }
}

}  // namespace
}  // namespace qv::viewer::commands
