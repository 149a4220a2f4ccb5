/*
 * Feeds validate_scatter_batch a table of batches and compares each outcome with the exact error
 * text, or with acceptance where no text is given. A row starts from defaults that pass and then
 * spoils a field, so its message can be traced to that field. Two rows carry two faults at once
 * and thereby fix which check reports first. The remaining tests pin the draw distance that a
 * successful validation returns and the debug text of the wind and HLOD settings.
 */
#include "terrain/scatter/batch_validation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "terrain/scatter/batch_config.hpp"

namespace qv::terrain::scatter {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr foundation::math::Mat4 kIdentityInstance = foundation::math::Mat4::identity();

// A valid batch that each case spoils in one way.
struct BatchCase {
    const char* what;
    // One level with no distance is the smallest list that passes, because the last level may stay
    // open.
    std::vector<std::optional<float>> level_distances = {std::nullopt};
    std::vector<foundation::math::Mat4> transforms = {kIdentityInstance};
    std::optional<float> max_draw_distance;
    ScatterWindSettingsNative wind;
    TerrainBlendSettings blend;
    TerrainContactSettings contact;
    const char* message = nullptr;  // null: accepted
};

// Only the distance of each level varies here; the spec's first member stays value-initialised, so
// these cases say nothing about mesh content.
Result<float> validate_case(const BatchCase& c) {
    std::vector<TerrainScatterLevelSpec> levels;
    for (const auto& d : c.level_distances) levels.push_back({{}, d});
    return validate_scatter_batch(levels, c.transforms, c.max_draw_distance, c.wind, c.blend, c.contact);
}

// Wind values are checked only while wind is enabled, so a spoiled wind field needs this base to
// be noticed.
ScatterWindSettingsNative enabled_wind() {
    ScatterWindSettingsNative w;
    w.enabled = true;
    return w;
}

TEST(ScatterBatchValidationTest, EveryCheckInItsOrderWithItsMessage) {
    std::vector<BatchCase> cases;
    cases.push_back({.what = "defaults"});
    // The empty braces replace the one-level default with an empty list; leaving the field out
    // would keep the default.
    cases.push_back({.what = "no levels", .level_distances = {}, .message = "terrain scatter requires at least one LOD level"});
    cases.push_back({.what = "no transforms", .transforms = {}, .message = "terrain scatter requires at least one transform"});
    cases.push_back({.what = "equal distances", .level_distances = {10.0f, 10.0f},
                     .message = "terrain scatter LOD max_distance values must be strictly increasing"});
    // The gap sits at index 1 of 3, where only index 2 may be open.
    cases.push_back({.what = "open middle level", .level_distances = {10.0f, std::nullopt, 20.0f},
                     .message = "only the final terrain scatter LOD level may omit max_distance"});
    cases.push_back({.what = "zero first distance", .level_distances = {0.0f},
                     .message = "terrain scatter level 0 max_distance must be a positive finite float when provided"});
    // 1 < infinity is still strictly increasing, so the finiteness check is what refuses this row,
    // and the message names index 1.
    cases.push_back({.what = "infinite second distance", .level_distances = {1.0f, kInf},
                     .message = "terrain scatter level 1 max_distance must be a positive finite float when provided"});
    // 1e-45f rounds to the smallest positive float. It is finite and above zero, so it must pass;
    // a comparison with the smallest normal float would refuse it.
    cases.push_back({.what = "subnormal distance", .level_distances = {1e-45f}});
    {
        BatchCase nan_transform{.what = "NaN transform"};
        nan_transform.transforms[0].at(1, 1) = kNaN;
        nan_transform.message = "terrain scatter transforms must contain only finite values";
        cases.push_back(nan_transform);
        // The copy keeps the NaN and adds equal distances, giving two faults. The distance message
        // must win.
        BatchCase levels_first = nan_transform;
        levels_first.what = "level checks come before the transforms";
        levels_first.level_distances = {5.0f, 5.0f};
        levels_first.message = "terrain scatter LOD max_distance values must be strictly increasing";
        cases.push_back(levels_first);
    }
    cases.push_back({.what = "zero draw distance", .max_draw_distance = 0.0f,
                     .message = "terrain scatter max_draw_distance must be a positive finite float when provided"});
    {
        // Wind is off by default, so even a NaN speed is accepted.
        BatchCase disabled_nan{.what = "disabled wind is not checked"};
        disabled_nan.wind.speed = kNaN;
        cases.push_back(disabled_nan);
        BatchCase speed{.what = "negative speed", .wind = enabled_wind(), .message = "wind speed must be >= 0"};
        speed.wind.speed = -1.0f;
        cases.push_back(speed);
        BatchCase rigidity{.what = "rigidity", .wind = enabled_wind(), .message = "wind rigidity must be in [0, 1]"};
        rigidity.wind.rigidity = 1.5f;
        cases.push_back(rigidity);
        // The bound is exclusive: zero itself is refused, unlike speed, where zero is allowed.
        BatchCase bend{.what = "bend extent", .wind = enabled_wind(), .message = "wind bend_extent must be > 0"};
        bend.wind.bend_extent = 0.0f;
        cases.push_back(bend);
        // The speed of -1 would be refused too, but the finiteness check covers the wind fields
        // before any range is tested.
        BatchCase finite{.what = "finiteness first", .wind = enabled_wind(), .message = "wind fade_end: must be finite"};
        finite.wind.fade_end = kInf;
        finite.wind.speed = -1.0f;
        cases.push_back(finite);
    }
    {
        BatchCase strength{.what = "disabled contact is still checked",
                           .message = "terrain scatter terrain_contact.strength must be in [0.0, 1.0]"};
        strength.contact.strength = 2.0f;
        cases.push_back(strength);
        // -0.0f compares equal to 0.0f, so a comparison accepts it where a test of the sign bit
        // would not.
        BatchCase bury{.what = "negative zero bury depth passes"};
        bury.blend.bury_depth = -0.0f;
        cases.push_back(bury);
        BatchCase fade{.what = "fade distance", .message = "terrain scatter terrain_blend.fade_distance must be a positive finite float"};
        fade.blend.fade_distance = 0.0f;
        cases.push_back(fade);
        BatchCase weight{.what = "vertical weight",
                         .message = "terrain scatter terrain_contact.vertical_weight must be in [0.0, 1.0]"};
        // NaN compares false with both bounds, so it must be refused because it is not inside the
        // range, not accepted because it is not outside.
        weight.contact.vertical_weight = kNaN;
        cases.push_back(weight);
    }
    for (const BatchCase& c : cases) {
        const auto result = validate_case(c);
        if (c.message == nullptr) {
            EXPECT_TRUE(result.ok()) << c.what << ": " << (result.ok() ? "" : result.error().message());
        } else {
            // An assertion, because error() is read next and needs a failed result. It ends the
            // test, so later rows do not run.
            ASSERT_FALSE(result.ok()) << c.what;
            EXPECT_EQ(result.error().message(), c.message) << c.what;
        }
    }
}

// On success the result carries the limit that selection uses: 120 stays 120, and an absent limit
// becomes infinity, so callers need no separate case for it.
TEST(ScatterBatchValidationTest, DrawDistanceInEffectIsTheGivenOneOrInfinity) {
    EXPECT_EQ(validate_case({.what = "open"}).value(), kInf);
    EXPECT_EQ(validate_case({.what = "given", .max_draw_distance = 120.0f}).value(), 120.0f);
}

TEST(ScatterWindSettingsTest, DebugTextNamesTheFieldsInOrder) {
    EXPECT_EQ(ScatterWindSettingsNative{}.debug_text(),
              "ScatterWindSettingsNative { enabled: false, direction_deg: 0.0, speed: 1.0, amplitude: 0.0, "
              "rigidity: 0.5, bend_start: 0.0, bend_extent: 1.0, gust_strength: 0.0, gust_frequency: 0.3, "
              "fade_start: 0.0, fade_end: 0.0 }");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((HlodConfig{50.0f, 8.0f, 0.25f}.debug_text()),
              "HlodConfig { hlod_distance: 50.0, cluster_radius: 8.0, simplify_ratio: 0.25 }");
}

}  // namespace
}  // namespace qv::terrain::scatter
