// The camera, sun, display and sky values of a preset: key precedence with
// aliases and kinds, the nested "camera" and "sun" objects, the limits on
// store, and the sky object's defaults.
#include <gtest/gtest.h>

#include <functional>

#include "viewer/scene_review/json_text.hpp"
#include "viewer/scene_review/scene_preset.hpp"

namespace qv::viewer::scene_review {
namespace {

using testing::parsed;
using terrain::TerrainValues;

// Runs a preset text through the whole path: parse it, resolve its keys into optional values, then
// store those over default terrain values. Resolving chooses between aliases and nested objects
// and does not limit the numbers; storing applies the limits and skips what is absent or unusable.
// The store tests look at the terrain that comes out, while the camera and sky tests stop after
// resolving, so they see unlimited values. A result equal to a default therefore means the
// preset's value was not taken.
TerrainValues stored(std::string_view preset) {
    TerrainValues terrain;
    store_scene_preset(resolve_scene_preset(parsed(preset)), terrain);
    return terrain;
}

// One terrain quantity after a preset is stored over the default values.
TEST(ScenePresetStore, KeyPrecedenceAliasesKindsAndLimits) {
    using Get = std::function<float(const TerrainValues&)>;
    const Get phi = [](const TerrainValues& t) { return t.cam_phi_deg; };
    const Get theta = [](const TerrainValues& t) { return t.cam_theta_deg; };
    // Limited to 100 to 50000, and the limit is applied before the float conversion matters: 1e39
    // ends at 50000 and is not dropped.
    const Get radius = [](const TerrainValues& t) { return t.cam_radius; };
    const Get fov = [](const TerrainValues& t) { return t.cam_fov_deg; };
    // Has no limits and is not wrapped: 400 stays 400. A number too large for a float is skipped,
    // leaving the default 135.
    const Get sun_az = [](const TerrainValues& t) { return t.sun_azimuth_deg; };
    const Get sun_el = [](const TerrainValues& t) { return t.sun_elevation_deg; };
    const Get sun_int = [](const TerrainValues& t) { return t.sun_intensity; };
    const Get ambient = [](const TerrainValues& t) { return t.ambient; };
    // Has a lower limit of 0.01 but no upper one that would catch 1e39, so that number leaves the
    // default 1.
    const Get zscale = [](const TerrainValues& t) { return t.z_scale; };
    const Get shadow = [](const TerrainValues& t) { return t.shadow_intensity; };
    const Get water = [](const TerrainValues& t) { return t.water_level; };
    struct Case {
        const char* preset;
        // Selects the quantity to look at, so one table can cover eleven of them, and one preset
        // can be checked for two.
        Get get;
        float want;
    };
    // The first usable key wins. With cam_phi 10, phi_deg 20 and phi 30 the result is 10; if
    // cam_phi is the string "10" it is passed over and phi gives 30. Top-level keys come before
    // nested ones, so phi 30 beats camera.phi_deg 40, while theta, missing at the top, is taken
    // from the camera object. The nested object has its own key names: cam_phi inside it is
    // ignored and the default 135 stays.
    const Case cases[] = {
        {R"({"cam_phi": 10, "phi_deg": 20, "phi": 30})", phi, 10.0f},
        {R"({"cam_phi": "10", "phi": 30})", phi, 30.0f},
        {R"({"phi_deg": 20, "phi": 30})", phi, 20.0f},
        {R"({"phi": 30, "camera": {"phi_deg": 40, "theta": 60}})", phi, 30.0f},
        {R"({"phi": 30, "camera": {"phi_deg": 40, "theta": 60}})", theta, 60.0f},
        {R"({"camera": {"phi": 40}})", phi, 40.0f},
        {R"({"camera": {"cam_phi": 40}})", phi, 135.0f},
        {R"({"camera": [1, 2]})", phi, 135.0f},
        {R"({"camera": 5, "phi": 12})", phi, 12.0f},
        {R"({"phi": 720})", phi, 720.0f},
        {R"({"theta": 2})", theta, 5.0f},
        {R"({"theta": 90})", theta, 85.0f},
        {R"({"theta_deg": 33.5})", theta, 33.5f},
        {R"({"cam_radius": 10})", radius, 100.0f},
        {R"({"radius": 60000})", radius, 50000.0f},
        {R"({"camera": {"radius": "far", "distance": 800}})", radius, 800.0f},
        {R"({"fov": 200})", fov, 120.0f},
        {R"({"fov": 45})", fov, 45.0f},
        {R"({"cam_fov": 5})", fov, 10.0f},
        {R"({"sun_elevation": -120})", sun_el, -90.0f},
        {R"({"sun": {"elevation_deg": 50, "elevation": 60}})", sun_el, 50.0f},
        {R"({"sun": {"intensity": -3}})", sun_int, 0.0f},
        {R"({"sun_intensity": 2, "sun": {"intensity": 5}})", sun_int, 2.0f},
        {R"({"sun_azimuth": 400})", sun_az, 400.0f},
        {R"({"sun_azimuth_deg": 90, "sun": {"azimuth": 10}})", sun_az, 90.0f},
        {R"({"sun": {"azimuth": 10}})", sun_az, 10.0f},
        {R"({"ambient": 1.5})", ambient, 1.0f},
        {R"({"ambient": -1})", ambient, 0.0f},
        {R"({"zscale": 0})", zscale, 0.01f},
        {R"({"z_scale": "3", "zscale": 3})", zscale, 3.0f},
        {R"({"shadow_intensity": 0.25})", shadow, 0.25f},
        {R"({"shadow": 2, "shadow_intensity": 0.25})", shadow, 1.0f},
        {R"({"water_level": -12.5})", water, -12.5f},
        // Numbers beyond the float range: limits take them in, the rest is
        // left as it was.
        {R"({"radius": 1e39})", radius, 50000.0f},
        {R"({"sun_azimuth": 1e39})", sun_az, 135.0f},
        {R"({"zscale": 1e39})", zscale, 1.0f},
        {R"({"water_level": -1e39})", water, -999999.0f},
        // The sky's own keys and the PBR exposure are not the terrain's.
        {R"({"sky": {"sun_intensity": 7}})", sun_int, 1.0f},
        {R"({"exposure": 2, "intensity": 4})", sun_int, 1.0f},
    };
    // Compared exactly, without a tolerance: a value within the limits must come through
    // unchanged.
    for (const Case& c : cases) EXPECT_EQ(c.get(stored(c.preset)), c.want) << c.preset;
}

TEST(ScenePresetStore, ColoursAreThreeNumbers) {
    // Two numbers are not a colour, so the default background stays whole; the given 1 and 0 are
    // not mixed into it.
    EXPECT_EQ(stored(R"({"background": [1, 0]})").background, (std::array{0.5f, 0.7f, 0.9f}));
    EXPECT_EQ(stored(R"({"background": "red", "background_color": [0.1, 0.2, 0.3]})").background,
              (std::array{0.1f, 0.2f, 0.3f}));
    // Components are not limited to 0 to 1.
    EXPECT_EQ(stored(R"({"background": [2, -1, 0]})").background, (std::array{2.0f, -1.0f, 0.0f}));
    EXPECT_EQ(stored(R"({"water_color": [0, 0.2, 0.5, 1]})").water_color, (std::array{0.2f, 0.4f, 0.6f}));
    EXPECT_EQ(stored(R"({"water_color": [0, 0.2, 0.5]})").water_color, (std::array{0.0f, 0.2f, 0.5f}));
    // One component beyond the float range rejects the whole colour, including the two usable
    // numbers.
    EXPECT_EQ(stored(R"({"water_color": [0, 1e39, 0.5]})").water_color, (std::array{0.2f, 0.4f, 0.6f}));
}

TEST(ScenePresetStore, AnEmptyPresetChangesNothing) {
    TerrainValues terrain;
    // Target and radius are moved off their defaults first, otherwise a store that wrote defaults
    // for missing keys would pass unnoticed.
    terrain.cam_target = {1.0, 2.0, 3.0};
    terrain.cam_radius = 640.0f;
    const TerrainValues before = terrain;
    const ScenePresetValues values = resolve_scene_preset(parsed("{}"));
    EXPECT_FALSE(values.sky);
    store_scene_preset(values, terrain);
    EXPECT_EQ(terrain.cam_radius, before.cam_radius);
    EXPECT_EQ(terrain.cam_phi_deg, before.cam_phi_deg);
    EXPECT_EQ(terrain.cam_target, before.cam_target);
    EXPECT_EQ(terrain.sun_elevation_deg, before.sun_elevation_deg);
    EXPECT_EQ(terrain.z_scale, before.z_scale);
    EXPECT_EQ(terrain.background, before.background);
    EXPECT_EQ(terrain.water_level, before.water_level);
}

TEST(ScenePresetCamera, ValuesAreResolvedUnclampedForThePoseCheck) {
    // Top-level and nested keys combine into one camera. Storing would turn the same radius, angle
    // and field of view into 50000, 5 and 120; here they must arrive as written.
    const ReviewCameraValues camera =
        resolve_review_camera(parsed(R"({"cam_radius": 5e6, "theta": 0, "camera": {"fov": 300, "phi": 1}})"));
    EXPECT_EQ(camera.radius, 5e6f);
    EXPECT_EQ(camera.theta_deg, 0.0f);
    EXPECT_EQ(camera.fov_deg, 300.0f);
    EXPECT_EQ(camera.phi_deg, 1.0f);
    // A string is not a number, so the radius stays empty and does not become 0.
    EXPECT_FALSE(resolve_review_camera(parsed(R"({"camera": {"distance": "1"}})")).radius);
}

TEST(ScenePresetSky, AnObjectSetsAllFiveSettings) {
    struct Case {
        const char* preset;
        // Empty means that no sky settings result at all, which is different from a sky object
        // with nothing in it.
        std::optional<ReviewSkyValues> want;
    };
    // An empty object already gives a full set: off, turbidity 2, albedo 0.3, sun intensity 1,
    // exposure 1. Keys given replace single values without limits, so turbidity 50 and albedo -1
    // stay. sky_exposure beats exposure, giving 0.5 over 2, and "yes" does not switch the sky on.
    // Sky keys at the top level do not create a sky.
    const Case cases[] = {
        {R"({"sky": {}})", ReviewSkyValues{false, 2.0f, 0.3f, 1.0f, 1.0f}},
        {R"({"sky": {"turbidity": 50, "enabled": true}})", ReviewSkyValues{true, 50.0f, 0.3f, 1.0f, 1.0f}},
        {R"({"sky": {"turbidity": 3}})", ReviewSkyValues{false, 3.0f, 0.3f, 1.0f, 1.0f}},
        {R"({"sky": {"exposure": 2, "sky_exposure": 0.5}})", ReviewSkyValues{false, 2.0f, 0.3f, 1.0f, 0.5f}},
        {R"({"sky": {"exposure": 2}})", ReviewSkyValues{false, 2.0f, 0.3f, 1.0f, 2.0f}},
        {R"({"sky": {"enabled": "yes", "ground_albedo": -1, "sun_intensity": 9}})",
         ReviewSkyValues{false, 2.0f, -1.0f, 9.0f, 1.0f}},
        {R"({"sky": true})", std::nullopt},
        {R"({"sky": [1]})", std::nullopt},
        {R"({"exposure": 2, "sun_intensity": 3, "turbidity": 4})", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto sky = resolve_scene_preset(parsed(c.preset)).sky;
        // Presence must agree before the values are read, as the comparisons below dereference
        // both optionals.
        ASSERT_EQ(sky.has_value(), c.want.has_value()) << c.preset;
        if (!sky) continue;
        EXPECT_EQ(sky->enabled, c.want->enabled) << c.preset;
        EXPECT_EQ(sky->turbidity, c.want->turbidity) << c.preset;
        EXPECT_EQ(sky->ground_albedo, c.want->ground_albedo) << c.preset;
        EXPECT_EQ(sky->sun_intensity, c.want->sun_intensity) << c.preset;
        EXPECT_EQ(sky->exposure, c.want->exposure) << c.preset;
    }
}

}  // namespace
}  // namespace qv::viewer::scene_review
