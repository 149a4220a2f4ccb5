/*
 * Checks the conversion of the rendering settings from JSON to viewer records, with the weight on
 * what happens when members are left out. The text is first decoded into a wire record whose
 * members may be absent, and the conversion then puts the viewer's default in each gap. Ranges are
 * not enforced on this path, so out-of-range values are expected to come through unchanged. Both
 * JSON forms, object and positional array, are used, and faults are compared by their exact
 * message.
 */
#include "viewer/ipc_records/pbr_records.hpp"

#include <gtest/gtest.h>

#include "decode_text.hpp"

namespace qv::viewer::ipc_records {
namespace {

using testing::decode_text;
using testing::failure_of;
using testing::translated;

TEST(PbrRecords, SkyTakesDefaultsForWhatIsNotGiven) {
    // The integer 6 is accepted for a float member. The remaining five members are absent, so the
    // values below pin the defaults; aerial_perspective is the one flag here that defaults to
    // true.
    const commands::ViewerSkyConfig sky = translated<IpcSkyConfig>(R"({"turbidity": 6})");
    EXPECT_FALSE(sky.enabled);
    EXPECT_EQ(sky.turbidity, 6.0f);
    EXPECT_EQ(sky.ground_albedo, 0.3f);
    EXPECT_EQ(sky.sun_intensity, 1.0f);
    EXPECT_TRUE(sky.aerial_perspective);
    EXPECT_EQ(sky.sky_exposure, 1.0f);
    EXPECT_EQ(failure_of<IpcSkyConfig>("5"), "invalid type: integer `5`, expected struct IpcSkyConfig");
    EXPECT_EQ(failure_of<IpcSkyConfig>(R"({"turbidity": "5"})"), "invalid type: string \"5\", expected f32");
}

TEST(PbrRecords, TextsAndValuesAreCopiedAsSent) {
    // Upper case is kept in the operator's name: the text is neither folded nor checked against a
    // list at this stage.
    const commands::ViewerTonemapConfig tonemap = translated<IpcTonemapConfig>(R"({"operator": "REINHARD", "tint": 7})");
    EXPECT_EQ(tonemap.operator_name, "REINHARD");
    EXPECT_EQ(tonemap.white_point, 4.0f);
    EXPECT_FALSE(tonemap.white_balance_enabled);
    EXPECT_EQ(tonemap.temperature, 6500.0f);
    EXPECT_EQ(tonemap.tint, 7.0f);  // beyond the viewer's range: limited when applied, not here

    const commands::ViewerMotionBlurConfig blur = translated<IpcMotionBlurConfig>(R"({"samples": 1000})");
    EXPECT_EQ(blur.samples, 1000u);
    EXPECT_EQ(blur.shutter_close, 0.5f);
    EXPECT_EQ(failure_of<IpcMotionBlurConfig>(R"({"samples": -1})"), "invalid value: integer `-1`, expected u32");

    // In the array form null holds a place without giving a value. Here it skips method, which
    // falls back to "atrous", so that 20 lands on iterations; sigma_color lies past the end and
    // takes its default too.
    const commands::ViewerDenoiseConfig denoise = translated<IpcDenoiseConfig>("[true, null, 20]");
    EXPECT_TRUE(denoise.enabled);
    EXPECT_EQ(denoise.method, "atrous");
    EXPECT_EQ(denoise.iterations, 20u);
    EXPECT_EQ(denoise.sigma_color, 0.1f);
}

TEST(PbrRecords, PositionalDofAndLens) {
    // Two elements fill enabled and f_stop; the five positions after them take their defaults.
    const commands::ViewerDofConfig dof = translated<IpcDofConfig>("[true, 0.5]");
    EXPECT_TRUE(dof.enabled);
    EXPECT_EQ(dof.f_stop, 0.5f);
    EXPECT_EQ(dof.focus_distance, 100.0f);
    EXPECT_EQ(dof.focal_length, 50.0f);
    EXPECT_EQ(dof.tilt_pitch, 0.0f);
    EXPECT_EQ(dof.tilt_yaw, 0.0f);
    EXPECT_EQ(dof.quality, "medium");
    EXPECT_EQ(failure_of<IpcDofConfig>(R"({"f_stop": "fast"})"), "invalid type: string \"fast\", expected f32");

    EXPECT_EQ(failure_of<IpcLensEffectsConfig>("[true, 0, 0, 0, 0, 0, 0]"),
              "invalid length 7, expected 6 elements in sequence");
    // The six members decode before the surplus is noticed.
    EXPECT_EQ(failure_of<IpcLensEffectsConfig>("[true, 0, 0, 0, 0, \"x\", 0]"),
              "invalid type: string \"x\", expected f32");
    const commands::ViewerLensEffectsConfig lens = translated<IpcLensEffectsConfig>("{}");
    EXPECT_EQ(lens.vignette_radius, 0.7f);
    EXPECT_EQ(lens.vignette_softness, 0.3f);
}

TEST(PbrRecords, NotGivenStaysNotGiven) {
    // An absent record must stay absent, so that it is not mistaken for a request to apply
    // defaults. A record that is present but empty, as in the next statement, does become a full
    // viewer record of defaults.
    EXPECT_FALSE(to_viewer(std::optional<IpcSkyConfig>{}).has_value());
    const std::optional<commands::ViewerSkyConfig> sky = to_viewer(std::optional<IpcSkyConfig>{IpcSkyConfig{}});
    ASSERT_TRUE(sky.has_value());
    EXPECT_TRUE(sky->aerial_perspective);
}

TEST(PbrRecords, DiagnosticText) {
    auto sky = decode_text<IpcSkyConfig>(R"({"enabled": true, "turbidity": 2.5})");
    ASSERT_TRUE(sky.ok());
    // The wire record's own rendering keeps the difference between given and not given, as
    // Some(...) and None, and shows no defaults.
    EXPECT_EQ(diagnostic_text(*sky),
              "IpcSkyConfig { enabled: Some(true), turbidity: Some(2.5), ground_albedo: None, sun_intensity: None, "
              "aerial_perspective: None, sky_exposure: None }");
    auto tonemap = decode_text<IpcTonemapConfig>(R"({"operator": "aces"})");
    ASSERT_TRUE(tonemap.ok());
    EXPECT_EQ(diagnostic_text(*tonemap),
              "IpcTonemapConfig { operator: Some(\"aces\"), white_point: None, white_balance_enabled: None, "
              "temperature: None, tint: None }");
}

}  // namespace
}  // namespace qv::viewer::ipc_records
