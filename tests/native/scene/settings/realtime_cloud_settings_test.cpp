// The Scene's edits of the real-time cloud settings: names, clamps, the wind
// vector and the animation clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "scene/settings/realtime_cloud_settings.hpp"

namespace qv::scene::settings {
namespace {

// Calls the cloud setters and name parsers on plain CloudParams values and compares the stored
// fields, with no scene or GPU device involved. The NaN constant feeds the wind, scale, density
// and coverage setters. A stored NaN has to be tested with std::isnan, because NaN never compares
// equal, not even to itself.
constexpr float kCloudNaN = std::numeric_limits<float>::quiet_NaN();

TEST(RealtimeClouds, EnableValuesReportAsDensityCoverageScaleAndWind) {
    // The report order is fixed: density 0.8, coverage 0.6, scale 200, wind strength 0.5. The
    // parentheses around the expected array keep the preprocessor from splitting the macro
    // argument at its commas.
    EXPECT_EQ(realtime_cloud_report(render::clouds::CloudParams{}), (std::array<float, 4>{0.8f, 0.6f, 200.0f, 0.5f}));
}

TEST(RealtimeClouds, AcceptsExactlyTheKnownNames) {
    // The accepted names tried here are the first and last of each list quoted in the refusal
    // messages below.
    EXPECT_EQ(cloud_quality_from_name("low").value(), render::clouds::CloudQuality::Low);
    EXPECT_EQ(cloud_quality_from_name("ultra").value(), render::clouds::CloudQuality::Ultra);
    EXPECT_EQ(cloud_render_mode_from_name("billboard").value(), render::clouds::CloudRenderMode::Billboard);
    EXPECT_EQ(cloud_render_mode_from_name("hybrid").value(), render::clouds::CloudRenderMode::Hybrid);
    EXPECT_EQ(cloud_animation_preset_from_name("static").value(), render::clouds::CloudAnimationPreset::Static);
    EXPECT_EQ(cloud_animation_preset_from_name("stormy").value(), render::clouds::CloudAnimationPreset::Stormy);

    // The errors are taken while the table is built, so these names must already be refused before
    // the loop runs. "High" and "Hybrid" differ from accepted names only in their capital, which
    // pins the match as case-sensitive.
    const struct {
        Error error;
        std::string message;
    } refusals[] = {
        {cloud_quality_from_name("High").error(), "Quality must be one of: 'low', 'medium', 'high', 'ultra'"},
        {cloud_render_mode_from_name("foo").error(), "Mode must be one of: 'billboard', 'volumetric', 'hybrid'"},
        {cloud_render_mode_from_name("Hybrid").error(), "Mode must be one of: 'billboard', 'volumetric', 'hybrid'"},
        {cloud_animation_preset_from_name("calm").error(),
         "Preset must be one of: 'static', 'gentle', 'moderate', 'stormy'"},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(r.error.kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(r.error.message(), r.message);
    }
    EXPECT_EQ(clouds_not_enabled().message(), "Clouds not enabled. Call enable_clouds() first.");
}

struct WindCase {
    float x, y, strength;
    std::array<float, 2> direction;
    float stored_strength;  // NaN: stored as NaN
};

TEST(RealtimeClouds, WindIsAUnitVectorOrZeroWithStrengthInZeroToTwo) {
    // Direction and strength are handled apart. (3, 4) has length 5 and becomes (0.6, 0.8) while
    // its strength -1 rises to 0. A zero, infinite or NaN component pair that gives no usable
    // length stores (0, 0) but keeps strength 1, and a NaN strength leaves the direction (1, 0)
    // intact.
    const WindCase cases[] = {
        {0.0f, 0.0f, 5.0f, {0.0f, 0.0f}, 2.0f},
        {3.0f, 4.0f, -1.0f, {0.6f, 0.8f}, 0.0f},
        {-2.0f, 0.0f, 1.25f, {-1.0f, 0.0f}, 1.25f},
        {INFINITY, 1.0f, 1.0f, {0.0f, 0.0f}, 1.0f},
        {kCloudNaN, 1.0f, 1.0f, {0.0f, 0.0f}, 1.0f},
        {1.0f, 0.0f, kCloudNaN, {1.0f, 0.0f}, kCloudNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << ", " << c.strength);
        render::clouds::CloudParams params;
        set_realtime_cloud_wind(params, c.x, c.y, c.strength);
        // Normalising rounds, so the direction is compared within a few units in the last place.
        // The strength is either a bound or the input itself and can be compared exactly.
        EXPECT_FLOAT_EQ(params.wind_direction[0], c.direction[0]);
        EXPECT_FLOAT_EQ(params.wind_direction[1], c.direction[1]);
        if (std::isnan(c.stored_strength))
            EXPECT_TRUE(std::isnan(params.wind_strength));
        else
            EXPECT_EQ(params.wind_strength, c.stored_strength);
    }
}

TEST(RealtimeClouds, ScaleDensityAndCoverageClamp) {
    render::clouds::CloudParams params;
    // 1 lies below the floor of 10 and is raised to it; 350 further down is in range and stored
    // unchanged.
    set_realtime_cloud_scale(params, 1.0f);
    EXPECT_EQ(params.scale, 10.0f);
    set_realtime_cloud_scale(params, kCloudNaN);
    EXPECT_EQ(params.scale, 10.0f);  // a NaN scale takes the floor
    set_realtime_cloud_scale(params, 350.0f);
    EXPECT_EQ(params.scale, 350.0f);

    set_realtime_cloud_density(params, 3.0f);
    EXPECT_EQ(params.density, 2.0f);
    // Comparisons with NaN are false, so the outcome of a clamp depends on how it is written.
    // Callers can't rely on the clamp to remove NaN from density or coverage, unlike scale.
    set_realtime_cloud_density(params, kCloudNaN);
    EXPECT_TRUE(std::isnan(params.density));  // ... but a NaN density is kept

    set_realtime_cloud_coverage(params, -1.0f);
    EXPECT_EQ(params.coverage, 0.0f);
    set_realtime_cloud_coverage(params, kCloudNaN);
    EXPECT_TRUE(std::isnan(params.coverage));
}

TEST(RealtimeClouds, PresetResetsTheWindStrength) {
    render::clouds::CloudParams params;
    // Starting from strength 2 makes the preset's write visible, since Moderate's 0.5 equals the
    // construction value. A strength chosen before the preset is lost, so it has to be set
    // afterwards to last.
    set_realtime_cloud_wind(params, 1.0f, 0.0f, 2.0f);
    set_realtime_cloud_preset(params, render::clouds::CloudAnimationPreset::Moderate);
    EXPECT_EQ(params.wind_strength, 0.5f);
    set_realtime_cloud_preset(params, render::clouds::CloudAnimationPreset::Stormy);
    EXPECT_EQ(params.wind_strength, 1.2f);
    EXPECT_EQ(params.animation_preset, render::clouds::CloudAnimationPreset::Stormy);
}

TEST(RealtimeClouds, AnimationTimeRunsAtThePresetsSpeed) {
    // The new time is the old time plus step times preset speed. Static has speed 0, so 4 stays
    // exactly 4.
    EXPECT_EQ(advanced_cloud_time(4.0f, render::clouds::CloudAnimationPreset::Static, 1.5f), 4.0f);
    // Stormy runs at speed 2: 1 + 1.5 * 2 = 4. This speed is separate from the wind strength of
    // 1.2 that the same preset stores.
    EXPECT_FLOAT_EQ(advanced_cloud_time(1.0f, render::clouds::CloudAnimationPreset::Stormy, 1.5f), 4.0f);
    // Gentle runs at 0.3, giving 1 + 2 * 0.3 = 1.6.
    EXPECT_FLOAT_EQ(advanced_cloud_time(1.0f, render::clouds::CloudAnimationPreset::Gentle, 2.0f), 1.6f);
    // No check of the sign: a negative step runs time backwards.
    EXPECT_FLOAT_EQ(advanced_cloud_time(1.0f, render::clouds::CloudAnimationPreset::Moderate, -0.5f), 0.6f);
}

}  // namespace
}  // namespace qv::scene::settings
