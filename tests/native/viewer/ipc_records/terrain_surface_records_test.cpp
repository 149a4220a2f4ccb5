/*
 * Decodes small terrain records from JSON text (height AO, sun visibility, material layers, vector
 * overlays) and converts them to viewer configs. Decoding is strict about types, repeated keys and
 * array lengths, and its error texts are compared in full. Defaults come in at the conversion: the
 * decoded record still shows an absent member as None. Neither step limits ranges or corrects
 * names, so odd values reach the config as sent.
 */
#include "viewer/ipc_records/terrain_surface_records.hpp"

#include <gtest/gtest.h>

#include "decode_text.hpp"

namespace qv::viewer::ipc_records {
namespace {

using testing::decode_text;
using testing::failure_of;
using testing::translated;

TEST(TerrainSurfaceRecords, HeightAo) {
    const commands::ViewerHeightAoConfig empty = translated<IpcHeightAoConfig>("{}");
    EXPECT_FALSE(empty.enabled);
    EXPECT_EQ(empty.directions, 6u);
    EXPECT_EQ(empty.steps, 16u);
    EXPECT_EQ(empty.max_distance, 200.0f);
    EXPECT_EQ(empty.strength, 1.0f);
    EXPECT_EQ(empty.resolution_scale, 0.5f);

    // Array elements are matched by position, so this sets enabled and directions; steps stays at
    // 16 and the rest keep their defaults.
    const commands::ViewerHeightAoConfig positional = translated<IpcHeightAoConfig>("[true, 8]");
    EXPECT_TRUE(positional.enabled);
    EXPECT_EQ(positional.directions, 8u);
    EXPECT_EQ(positional.steps, 16u);
    EXPECT_EQ(positional.resolution_scale, 0.5f);

    // Out-of-range values are the viewer's to limit.
    const commands::ViewerHeightAoConfig wide = translated<IpcHeightAoConfig>(R"({"enabled": true, "directions": 40, "strength": 5})");
    EXPECT_EQ(wide.directions, 40u);
    EXPECT_EQ(wide.strength, 5.0f);

    // A short array is filled from the defaults, but one element more than the six members is an
    // error.
    EXPECT_EQ(failure_of<IpcHeightAoConfig>("[true, 8, 16, 200, 1, 0.5, 0]"),
              "invalid length 7, expected 6 elements in sequence");
    // An integer member does not take 6.0, although it is whole. In the next check -1 has the
    // right type but lies outside u32, hence invalid value instead of invalid type.
    EXPECT_EQ(failure_of<IpcHeightAoConfig>(R"({"directions": 6.0})"),
              "invalid type: floating point `6.0`, expected u32");
    EXPECT_EQ(failure_of<IpcHeightAoConfig>(R"({"directions": -1})"), "invalid value: integer `-1`, expected u32");
}

// The mode is neither checked against known names nor changed in case, so Hard and hard stay
// different strings.
TEST(TerrainSurfaceRecords, SunVisibilityKeepsTheModeAsSent) {
    const commands::ViewerSunVisConfig hard = translated<IpcSunVisConfig>(R"({"mode": "hard"})");
    EXPECT_EQ(hard.mode, "hard");
    EXPECT_FALSE(hard.enabled);
    EXPECT_EQ(hard.samples, 4u);
    EXPECT_EQ(hard.steps, 24u);
    EXPECT_EQ(hard.max_distance, 400.0f);
    EXPECT_EQ(hard.softness, 1.0f);
    EXPECT_EQ(hard.bias, 0.01f);
    EXPECT_EQ(hard.resolution_scale, 0.5f);
    EXPECT_EQ(translated<IpcSunVisConfig>(R"({"mode": "Hard"})").mode, "Hard");
    EXPECT_EQ(translated<IpcSunVisConfig>(R"({"samples": 0, "bias": -1})").bias, -1.0f);
}

TEST(TerrainSurfaceRecords, MaterialsRefuseRepeatsAndWrongTypes) {
    EXPECT_EQ(failure_of<IpcMaterialLayerConfig>(R"({"snow_enabled": true, "snow_enabled": false})"),
              "duplicate field `snow_enabled`");
    // A null counts as the key's first appearance, so the second one is still a repeat.
    EXPECT_EQ(failure_of<IpcMaterialLayerConfig>(R"({"snow_enabled": null, "snow_enabled": false})"),
              "duplicate field `snow_enabled`");
    // Numbers are not turned into booleans, not even 0 or 1 style flags.
    EXPECT_EQ(failure_of<IpcMaterialLayerConfig>(R"({"snow_enabled": 1})"),
              "invalid type: integer `1`, expected a boolean");
    // A type error before a later repeat is the fault reported.
    EXPECT_EQ(failure_of<IpcMaterialLayerConfig>(R"({"rock_enabled": 1, "snow_enabled": true, "snow_enabled": true})"),
              "invalid type: integer `1`, expected a boolean");
    // Other letter case and unknown names are skipped, whatever they hold.
    const commands::ViewerMaterialLayerConfig layers =
        translated<IpcMaterialLayerConfig>(R"({"Snow_Enabled": 5, "extra": [[1], {"a": [2]}], "rock_enabled": true})");
    EXPECT_FALSE(layers.snow_enabled);
    EXPECT_TRUE(layers.rock_enabled);
    // Members the text never names keep their defaults, even when another member of the record is
    // given.
    EXPECT_EQ(layers.snow_altitude_min, 2500.0f);
    EXPECT_EQ(layers.wetness_strength, 0.3f);
}

TEST(TerrainSurfaceRecords, VectorOverlayHaloColour) {
    // The two wrong lengths give different texts. With three elements the array runs out before it
    // is filled; with five, four are taken and the leftover is then counted.
    EXPECT_EQ(failure_of<IpcVectorOverlayConfig>(R"({"halo_color": [1, 1, 1]})"),
              "invalid length 3, expected an array of length 4");
    EXPECT_EQ(failure_of<IpcVectorOverlayConfig>(R"({"halo_color": [1, 1, 1, 1, 1]})"),
              "invalid length 5, expected 4 elements in sequence");
    // The unknown key glow is skipped, and halo_enabled leaves the other halo members at their
    // defaults.
    const commands::ViewerVectorOverlayConfig overlay = translated<IpcVectorOverlayConfig>(R"({"halo_enabled": true, "glow": 3})");
    EXPECT_TRUE(overlay.halo_enabled);
    EXPECT_FALSE(overlay.depth_test);
    EXPECT_EQ(overlay.depth_bias, 0.001f);
    EXPECT_EQ(overlay.halo_width, 2.0f);
    EXPECT_EQ(overlay.halo_color, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.5f}));
    // Decoded without the translated helper because the record itself is needed again for the
    // diagnostic text below.
    auto given = decode_text<IpcVectorOverlayConfig>(R"({"halo_color": [1, 0.5, 0, 1]})");
    ASSERT_TRUE(given.ok());
    EXPECT_EQ(to_viewer(*given).halo_color, (std::array<float, 4>{1.0f, 0.5f, 0.0f, 1.0f}));
    // The text describes the record before defaults are applied: absent members print None, and
    // the integers 1 and 0 print as floats.
    EXPECT_EQ(diagnostic_text(*given),
              "IpcVectorOverlayConfig { depth_test: None, depth_bias: None, halo_enabled: None, halo_width: None, "
              "halo_color: Some([1.0, 0.5, 0.0, 1.0]) }");
}

}  // namespace
}  // namespace qv::viewer::ipc_records
