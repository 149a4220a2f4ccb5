/*
 * Checks how density volumes become an atlas report and how that report is written as compact
 * JSON. The first four volumes are used, each is normalised, and they are stacked along z, so the
 * atlas takes the largest width and height and the sum of the depths. Voxel and byte totals
 * describe the whole atlas, padding included. The published report is read from a shared slot
 * under its mutex.
 */
#include "viewer/ipc_records/volumetrics_report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer::ipc_records {
namespace {

commands::ViewerDensityVolumeConfig volume(std::array<std::uint32_t, 3> resolution) {
    commands::ViewerDensityVolumeConfig v;
    v.resolution = resolution;
    return v;
}

TEST(VolumetricsReport, VolumesStackAlongZ) {
    const std::vector<commands::ViewerDensityVolumeConfig> volumes{volume({64, 32, 64}), volume({96, 96, 96})};
    const ipc_state::TerrainVolumetricsReport report = build_volumetrics_report(volumes, 48, true, 17);
    EXPECT_EQ(report.active_volume_count, 2u);
    // Width is max(64, 96), height max(32, 96) and depth 64 + 96 = 160.
    EXPECT_EQ(report.atlas_dimensions, (std::array<std::uint32_t, 3>{96, 96, 160}));
    // 96 * 96 * 160 = 1474560. The two volumes alone hold 131072 + 884736 = 1015808 voxels; the
    // rest is the unused space beside the smaller one.
    EXPECT_EQ(report.total_voxels, 1474560u);
    // Two bytes for each atlas voxel.
    EXPECT_EQ(report.texture_bytes, 2949120u);
    EXPECT_EQ(report.atlas_allocation_id, 17u);
    EXPECT_EQ(report.raymarch_steps, 48u);
    EXPECT_TRUE(report.half_res);
    ASSERT_EQ(report.volumes.size(), 2u);
    EXPECT_EQ(report.volumes[0].atlas_offset, (std::array<std::uint32_t, 3>{0, 0, 0}));
    // The second volume starts where the first one's depth of 64 ends.
    EXPECT_EQ(report.volumes[1].atlas_offset, (std::array<std::uint32_t, 3>{0, 0, 64}));
    EXPECT_EQ(report.volumes[0].voxel_count, 131072u);
    EXPECT_EQ(report.volumes[1].voxel_count, 884736u);
}

TEST(VolumetricsReport, OnlyTheFirstFourVolumesAreUsed) {
    std::vector<commands::ViewerDensityVolumeConfig> volumes(6);
    // Index 4 is the fifth volume. Were it counted, its size would widen the atlas to 96; four
    // default volumes give a depth of 4 * 64 = 256.
    volumes[4].resolution = {96, 96, 96};
    const ipc_state::TerrainVolumetricsReport report = build_volumetrics_report(volumes, 32, false, 1);
    EXPECT_EQ(report.active_volume_count, 4u);
    EXPECT_EQ(report.volumes.size(), 4u);
    EXPECT_EQ(report.atlas_dimensions, (std::array<std::uint32_t, 3>{64, 32, 256}));
}

TEST(VolumetricsReport, VolumesAreNormalised) {
    commands::ViewerDensityVolumeConfig v = volume({4, 200, 64});
    v.size = {0.5f, 10.0f, 10.0f};
    v.center = {-3.0f, 0.5f, 1e6f};
    v.preset = "Plume";
    const ipc_state::TerrainVolumetricsReport report = build_volumetrics_report(std::vector{v}, 32, false, 1);
    ASSERT_EQ(report.volumes.size(), 1u);
    // Each axis is limited by itself: 4 rises to 8, 200 drops to 96 and 64 stays.
    EXPECT_EQ(report.volumes[0].resolution, (std::array<std::uint32_t, 3>{8, 96, 64}));
    EXPECT_EQ(report.volumes[0].size, (std::array<float, 3>{1.0f, 10.0f, 10.0f}));
    // The center has no limits, so far-off and negative positions are kept.
    EXPECT_EQ(report.volumes[0].center, v.center);
    // Preset names are matched with their letter case, so Plume is unknown and falls back to
    // valley_fog.
    EXPECT_EQ(report.volumes[0].preset, "valley_fog");

    struct PresetCase {
        const char* given;
        const char* used;
    };
    // Known names are kept. A part of a name, such as haze, is not a match and takes the fallback.
    for (const PresetCase c : {PresetCase{"plume", "plume"}, PresetCase{"localized_haze", "localized_haze"},
                               PresetCase{"valley_fog", "valley_fog"}, PresetCase{"haze", "valley_fog"}}) {
        commands::ViewerDensityVolumeConfig p;
        p.preset = c.given;
        EXPECT_EQ(normalize_density_volume(p).preset, c.used) << c.given;
    }
    // Values outside a range move to its nearest end, for example 9 to 4 for density_scale and 0
    // to 0.02 for edge_softness. floor_offset is not limited, so -50 remains.
    commands::ViewerDensityVolumeConfig wild;
    wild.density_scale = 9.0f;
    wild.edge_softness = 0.0f;
    wild.noise_strength = -1.0f;
    wild.ceiling = 2.0f;
    wild.plume_spread = 0.0f;
    wild.floor_offset = -50.0f;
    const commands::ViewerDensityVolumeConfig n = normalize_density_volume(wild);
    EXPECT_EQ(n.density_scale, 4.0f);
    EXPECT_EQ(n.edge_softness, 0.02f);
    EXPECT_EQ(n.noise_strength, 0.0f);
    EXPECT_EQ(n.ceiling, 1.0f);
    EXPECT_EQ(n.plume_spread, 0.05f);
    EXPECT_EQ(n.floor_offset, -50.0f);
}

// With no volumes the given allocation id 99 is reported as 0, since there is no atlas for it to
// name. Steps and half_res are still passed on.
TEST(VolumetricsReport, WithoutVolumesThereIsNoAtlas) {
    const ipc_state::TerrainVolumetricsReport report = build_volumetrics_report({}, 64, true, 99);
    EXPECT_EQ(volumetrics_report_json(report),
              R"({"active_volume_count":0,"atlas_dimensions":[0,0,0],"total_voxels":0,"texture_bytes":0,)"
              R"("atlas_allocation_id":0,"memory_budget_bytes":16777216,"raymarch_steps":64,"half_res":true,)"
              R"("volumes":[]})");
}

TEST(VolumetricsReport, InitialPublishedReport) {
    ipc_state::TerrainVolumetricsReport initial;
    {
        auto& slot = ipc_state::get_terrain_volumetrics_report();
        // The value is copied under the lock, which is released before the text is built. The
        // expected text relies on nothing in this process having published a report earlier.
        std::lock_guard lock(slot.mutex);
        initial = slot.value;
    }
    EXPECT_EQ(volumetrics_report_json(initial),
              R"({"active_volume_count":0,"atlas_dimensions":[0,0,0],"total_voxels":0,"texture_bytes":0,)"
              R"("atlas_allocation_id":0,"memory_budget_bytes":16777216,"raymarch_steps":0,"half_res":false,)"
              R"("volumes":[]})");
}

TEST(VolumetricsReport, JsonWritesShortestFloatsAndNullForNonFinite) {
    commands::ViewerDensityVolumeConfig v = volume({8, 8, 8});
    v.preset = "plume";
    // NaN in the center and infinity in the size pass through normalisation and are written as
    // null, because JSON has no non-finite numbers. Finite floats use the shortest text that reads
    // back to the same float: 0.1f gives 0.1, and -2 keeps its .0.
    v.center = {0.1f, -2.0f, std::numeric_limits<float>::quiet_NaN()};
    v.size = {std::numeric_limits<float>::infinity(), 1.5f, 3e9f};
    const ipc_state::TerrainVolumetricsReport report = build_volumetrics_report(std::vector{v}, 8, false, 5);
    EXPECT_EQ(volumetrics_report_json(report),
              R"({"active_volume_count":1,"atlas_dimensions":[8,8,8],"total_voxels":512,"texture_bytes":1024,)"
              R"("atlas_allocation_id":5,"memory_budget_bytes":16777216,"raymarch_steps":8,"half_res":false,)"
              R"("volumes":[{"preset":"plume","center":[0.1,-2.0,null],"size":[null,1.5,3e+09],)"
              R"("resolution":[8,8,8],"atlas_offset":[0,0,0],"voxel_count":512}]})");
}

}  // namespace
}  // namespace qv::viewer::ipc_records
