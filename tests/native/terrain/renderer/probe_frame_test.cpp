// The probe steps of a terrain frame on a real scene: uploads, reports,
// when a bake is reused and when it is redone, and the light list's upload.
#include "terrain/renderer/passes/probes/probe_frame.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/instance.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "terrain/renderer/light_list.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/terrain_bench.hpp"

namespace qv::terrain::renderer {
namespace {

namespace tp = terrain::probes;

// The binary's shared scene on Vulkan (terrain_bench.hpp).
TerrainScene* probe_test_scene() { return testing::shared_terrain_scene(gpu::Backend::Vulkan); }

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and the pointer must
// stay declared for the rest of the test. It expands to two statements, so it goes at the top of a
// test body and not under an unbraced if.
#define PROBE_SCENE_OR_SKIP(name)      \
    TerrainScene* name = probe_test_scene(); \
    if (!name) GTEST_SKIP() << "no terrain scene here"

// Nine heights for a 3 x 3 grid. They are declared before the grid built from them because globals
// in one file are initialized from top to bottom.
const std::vector<float> kHeights{0.0f, 0.1f, 0.2f, 0.1f, 0.5f, 0.1f, 0.0f, 0.2f, 0.3f};
const tp::HeightGrid kProbeGrid{kHeights, 3, 3};

TEST(TerrainProbeFrame, DisabledProbesUploadOneZeroRecordAndReportNothing) {
    PROBE_SCENE_OR_SKIP(s);
    terrain::params::ProbeSettingsNative settings;
    ASSERT_TRUE(prepare_probes(*s, settings, kProbeGrid, 1.0f, 1.0f, 1).ok());
    EXPECT_EQ(s->probes.state.irradiance_report.grid_uniform_bytes, 0u);
    EXPECT_EQ(s->probes.state.irradiance_report.probe_storage_bytes, 0u);
    // The buffer still holds 144 bytes, the size of one record, although the report above counts
    // no probe storage.
    EXPECT_EQ(s->probes.records->size(), 144u);
}

TEST(TerrainProbeFrame, IrradianceBakeIsReusedUntilAnInputChanges) {
    PROBE_SCENE_OR_SKIP(s);
    terrain::params::ProbeSettingsNative settings;
    settings.enabled = true;
    settings.grid_dims = {2, 3};
    settings.ray_count = 8;
    // The last argument stands for the heights. The calls below pass the same grid each time, and
    // changing this number from 11 to 12 is what brings the new bake.
    ASSERT_TRUE(prepare_probes(*s, settings, kProbeGrid, 1.0f, 1.0f, 11).ok());
    EXPECT_EQ(s->probes.state.irradiance_report.grid_uniform_bytes, 48u);
    // A 2 x 3 grid has six probes, so the records take 6 * 144 = 864 bytes.
    EXPECT_EQ(s->probes.state.irradiance_report.probe_storage_bytes, 6u * 144u);
    EXPECT_EQ(s->probes.records->size(), 6u * 144u);
    ASSERT_EQ(s->probes.state.irradiance.records.size(), 6u);

    // A marker in the cached records survives frames that reuse the bake:
    // the same inputs, and switching probes off and on again.
    s->probes.state.irradiance.records[0].values[35] = 42.0f;
    ASSERT_TRUE(prepare_probes(*s, settings, kProbeGrid, 1.0f, 1.0f, 11).ok());
    EXPECT_EQ(s->probes.state.irradiance.records[0].values[35], 42.0f);
    // Turning irradiance probes off must leave the cached records alone, or the marker would be
    // gone when they are switched on again. Reflection probes differ: disabling them drops their
    // texture.
    terrain::params::ProbeSettingsNative off = settings;
    off.enabled = false;
    ASSERT_TRUE(prepare_probes(*s, off, kProbeGrid, 1.0f, 1.0f, 11).ok());
    ASSERT_TRUE(prepare_probes(*s, settings, kProbeGrid, 1.0f, 1.0f, 11).ok());
    EXPECT_EQ(s->probes.state.irradiance.records[0].values[35], 42.0f);
    // New heights re-bake.
    ASSERT_TRUE(prepare_probes(*s, settings, kProbeGrid, 1.0f, 1.0f, 12).ok());
    // A bake writes 0 in this slot, so losing the 42 proves that the records were computed again.
    EXPECT_EQ(s->probes.state.irradiance.records[0].values[35], 0.0f);
}

// Two calls with different intensities differ in the sun alone, so a re-bake between them can be
// put down to the light.
tp::SurfaceShading default_shading(float sun_intensity = 1.0f) {
    terrain::params::LightSettingsNative light;
    light.intensity = sun_intensity;
    return tp::surface_shading({}, {}, "material", 0.5f, std::nullopt, light);
}

TEST(TerrainProbeFrame, ReflectionProbesBakeUploadAndRebakeOnANewLight) {
    PROBE_SCENE_OR_SKIP(s);
    terrain::params::ReflectionProbeSettingsNative settings;
    settings.enabled = true;
    settings.grid_dims = {2, 1};
    settings.resolution = 4;
    settings.ray_count = 4;
    settings.trace_steps = 8;
    const tp::ReflectionEnvironment environment{.source_path = "none"};
    ASSERT_TRUE(
        prepare_reflection_probes(*s, settings, default_shading(), environment, kProbeGrid, 1.0f, 1.0f, 3).ok());
    // This is a reference into the scene's state, so the checks further down read what the latest
    // prepare call wrote.
    const ReflectionProbeReport& report = s->probes.state.reflection_report;
    EXPECT_EQ(report.probe_count, 2u);
    EXPECT_EQ(report.face_resolution, 4u);
    EXPECT_EQ(report.mip_count, 3u);
    EXPECT_EQ(report.grid_uniform_bytes, 80u);
    // The mips of a face with 4 texels a side hold 16 + 4 + 1 = 21 texels. At 48 bytes for a texel
    // across the six faces, two probes take 2 * 21 * 48 = 2016 bytes.
    EXPECT_EQ(report.cube_texture_bytes, 2u * (16 + 4 + 1) * 48);
    ASSERT_TRUE(s->probes.state.reflection.texture.has_value());

    s->probes.state.reflection.grid.reserved = 42.0f;  // marks the current bake
    ASSERT_TRUE(
        prepare_reflection_probes(*s, settings, default_shading(), environment, kProbeGrid, 1.0f, 1.0f, 3).ok());
    EXPECT_EQ(s->probes.state.reflection.grid.reserved, 42.0f);
    // Only the uniform reads the strength.
    terrain::params::ReflectionProbeSettingsNative weaker = settings;
    weaker.strength = 0.5f;
    ASSERT_TRUE(
        prepare_reflection_probes(*s, weaker, default_shading(), environment, kProbeGrid, 1.0f, 1.0f, 3).ok());
    EXPECT_EQ(s->probes.state.reflection.grid.reserved, 42.0f);
    // A brighter sun shows in the reflections: re-bake.
    ASSERT_TRUE(
        prepare_reflection_probes(*s, settings, default_shading(3.0f), environment, kProbeGrid, 1.0f, 1.0f, 3).ok());
    EXPECT_EQ(s->probes.state.reflection.grid.reserved, 0.0f);

    // Disabling releases the texture; the same inputs then bake again.
    terrain::params::ReflectionProbeSettingsNative off = settings;
    off.enabled = false;
    ASSERT_TRUE(
        prepare_reflection_probes(*s, off, default_shading(3.0f), environment, kProbeGrid, 1.0f, 1.0f, 3).ok());
    EXPECT_FALSE(s->probes.state.reflection.texture.has_value());
    EXPECT_EQ(report.probe_count, 0u);
    EXPECT_EQ(report.cube_texture_bytes, 0u);
    EXPECT_EQ(report.grid_uniform_bytes, 0u);
    // The face resolution still reads 4 after disabling, unlike the probe count and the byte
    // sizes.
    EXPECT_EQ(report.face_resolution, 4u);
    ASSERT_TRUE(
        prepare_reflection_probes(*s, settings, default_shading(3.0f), environment, kProbeGrid, 1.0f, 1.0f, 3).ok());
    EXPECT_TRUE(s->probes.state.reflection.texture.has_value());
    EXPECT_EQ(report.probe_count, 2u);
}

TEST(TerrainProbeFrame, TooManyLightsFailTheUploadButStayAsTheOverride) {
    PROBE_SCENE_OR_SKIP(s);
    // Seventeen is one past the limit of 16. The call reports the failure, yet the list it was
    // given is still stored as the scene's override.
    std::vector<render::lighting::Light> lights(17, light_record(LightDescription{}));
    const auto result = set_scene_lights(*s, lights);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "Failed to update lights: Too many lights: 17 (max 16)");
    {
        // The inner block ends the lock before set_scene_lights runs again, since that call
        // replaces the overrides itself.
        std::lock_guard lock(s->light_state.overrides_mutex);
        ASSERT_TRUE(s->light_state.overrides.has_value());
        EXPECT_EQ(s->light_state.overrides->size(), 17u);
    }
    lights.resize(2);
    ASSERT_TRUE(set_scene_lights(*s, lights).ok());
    EXPECT_EQ(s->light_buffer.light_count(), 2u);
    EXPECT_NE(scene_light_debug_info(*s).find("LightBuffer Debug Info:"), std::string::npos);
    // The scene is shared by the binary's tests, so the override is cleared here, or later tests
    // would find these two lights still set.
    s->set_light_overrides(std::nullopt);
}

}  // namespace
}  // namespace qv::terrain::renderer
