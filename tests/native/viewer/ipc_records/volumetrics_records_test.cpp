/*
 * Decodes volumetrics settings with their nested list of density volumes and converts them to the
 * viewer's config. Absent members of the record and of each volume take defaults at the
 * conversion, while a fault inside one volume fails the whole record. Counts, resolutions and
 * names pass through unlimited, since the limits belong to build_volumetrics_report and
 * normalize_density_volume.
 */
#include "viewer/ipc_records/volumetrics_records.hpp"

#include <gtest/gtest.h>

#include "decode_text.hpp"

namespace qv::viewer::ipc_records {
namespace {

using testing::decode_text;
using testing::failure_of;

commands::ViewerVolumetricsConfig volumetrics(std::string_view text) { return testing::translated<IpcVolumetricsConfig>(text); }

TEST(VolumetricsRecords, EmptyRecordGivesTheDefaults) {
    const commands::ViewerVolumetricsConfig v = volumetrics("{}");
    EXPECT_FALSE(v.enabled);
    EXPECT_EQ(v.mode, "uniform");
    EXPECT_EQ(v.density, 0.01f);
    EXPECT_EQ(v.height_falloff, 0.1f);
    EXPECT_EQ(v.scattering, 0.5f);
    EXPECT_EQ(v.absorption, 0.1f);
    EXPECT_FALSE(v.light_shafts);
    EXPECT_EQ(v.shaft_intensity, 1.0f);
    EXPECT_EQ(v.steps, 32u);
    EXPECT_FALSE(v.half_res);
    EXPECT_TRUE(v.density_volumes.empty());
    // An array with no elements is an accepted form of the record and falls back to the same
    // default.
    EXPECT_EQ(volumetrics("[]").steps, 32u);
}

// The list may be left out, which gives no volumes, but it may not be null. This differs from
// optional members such as a volume's preset, where null means absent.
TEST(VolumetricsRecords, VolumeListIsAPlainSequence) {
    EXPECT_EQ(failure_of<IpcVolumetricsConfig>(R"({"density_volumes": null})"),
              "invalid type: null, expected a sequence");
    EXPECT_EQ(failure_of<IpcVolumetricsConfig>(R"({"density_volumes": {}})"),
              "invalid type: map, expected a sequence");
    // The nested error is passed up unchanged, without the index of the volume or the name of the
    // member.
    EXPECT_EQ(failure_of<IpcVolumetricsConfig>(R"({"density_volumes": [{"resolution": [64, 32]}]})"),
              "invalid length 2, expected an array of length 3");
    EXPECT_EQ(failure_of<IpcVolumetricsConfig>(R"({"density_volumes": [{"resolution": [64, 32.5, 64]}]})"),
              "invalid type: floating point `32.5`, expected u32");
    // The first failing element fails the record.
    EXPECT_EQ(failure_of<IpcVolumetricsConfig>(R"({"density_volumes": [{}, 3, {"seed": -1}]})"),
              "invalid type: integer `3`, expected struct IpcDensityVolumeConfig");
}

// An empty object in the list still counts as one volume, made up wholly of defaults.
TEST(VolumetricsRecords, DefaultVolume) {
    const commands::ViewerVolumetricsConfig v = volumetrics(R"({"mode": "Height", "density_volumes": [{}]})");
    // The mode keeps its capital letter; it is not matched against known names at this stage.
    EXPECT_EQ(v.mode, "Height");
    ASSERT_EQ(v.density_volumes.size(), 1u);
    const commands::ViewerDensityVolumeConfig& d = v.density_volumes[0];
    EXPECT_EQ(d.preset, "valley_fog");
    EXPECT_EQ(d.center, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(d.size, (std::array<float, 3>{128.0f, 64.0f, 128.0f}));
    EXPECT_EQ(d.resolution, (std::array<std::uint32_t, 3>{64, 32, 64}));
    EXPECT_EQ(d.density_scale, 1.0f);
    EXPECT_EQ(d.edge_softness, 0.25f);
    EXPECT_EQ(d.noise_strength, 0.35f);
    EXPECT_EQ(d.floor_offset, 0.0f);
    EXPECT_EQ(d.ceiling, 0.4f);
    EXPECT_EQ(d.plume_spread, 0.35f);
    EXPECT_EQ(d.wind, (std::array<float, 3>{0.25f, 1.0f, 0.0f}));
    EXPECT_EQ(d.seed, 0u);
}

// Six volumes, 1000 steps and a resolution of 4 by 200 by 64 survive as sent. Building the report
// later uses four volumes at most and brings that resolution to 8 by 96 by 64.
TEST(VolumetricsRecords, EveryVolumeIsKeptUnclamped) {
    const commands::ViewerVolumetricsConfig v = volumetrics(
        R"({"steps": 1000, "density_volumes": [{"preset": "PLUME", "resolution": [4, 200, 64]}, {}, {}, {}, {}, [null, [1, 2, 3]]]})");
    EXPECT_EQ(v.steps, 1000u);
    ASSERT_EQ(v.density_volumes.size(), 6u);
    EXPECT_EQ(v.density_volumes[0].preset, "PLUME");
    EXPECT_EQ(v.density_volumes[0].resolution, (std::array<std::uint32_t, 3>{4, 200, 64}));
    // The sixth volume came as an array: null leaves the first member, preset, unset, and the
    // second element is the center.
    EXPECT_EQ(v.density_volumes[5].center, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    // An absent record stays absent and is not replaced by a config full of defaults.
    EXPECT_FALSE(to_viewer(std::optional<IpcVolumetricsConfig>{}).has_value());
}

TEST(VolumetricsRecords, DiagnosticTextNestsTheVolumes) {
    auto decoded = decode_text<IpcVolumetricsConfig>(R"({"enabled": true, "density_volumes": [{"seed": 3}]})");
    ASSERT_TRUE(decoded.ok());
    // The list prints without Some because it is not optional, unlike the members around it. The
    // volume inside shows its own unset members as None.
    EXPECT_EQ(diagnostic_text(*decoded),
              "IpcVolumetricsConfig { enabled: Some(true), mode: None, density: None, height_falloff: None, "
              "scattering: None, absorption: None, light_shafts: None, shaft_intensity: None, steps: None, "
              "half_res: None, density_volumes: [IpcDensityVolumeConfig { preset: None, center: None, size: None, "
              "resolution: None, density_scale: None, edge_softness: None, noise_strength: None, floor_offset: None, "
              "ceiling: None, plume_spread: None, wind: None, seed: Some(3) }] }");
}

}  // namespace
}  // namespace qv::viewer::ipc_records
