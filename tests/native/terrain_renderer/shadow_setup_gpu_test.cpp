// The shadow set-up on a real device, at small atlas sizes: atlas rebuilds
// for technique, resolution and cascade changes, the moment passes, the
// disabled path and the terrain drawn into the cascade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gpu/texture_readback.hpp"
#include "support/log_capture.hpp"
#include "terrain_renderer/lighting_scene.hpp"
#include "terrain_renderer/shadow_setup.hpp"

namespace qv::terrain_renderer {
namespace {

using testing::height_texture;
using testing::submit_encoder;

class ShadowSetupGpuTest : public testing::TerrainLightingTest {};

terrain_params::ShadowSettingsNative small_shadows(const char* technique, std::uint32_t resolution,
                                                   std::uint32_t cascades) {
    terrain_params::ShadowSettingsNative settings;
    settings.technique = technique;
    settings.resolution = resolution;
    settings.cascades = cascades;
    return settings;
}

terrain_params::CoreSettings small_core() {
    terrain_params::CoreSettings core;
    core.size_px = {32, 32};
    core.terrain_span = 100.0f;
    core.z_scale = 10.0f;
    core.cam_radius = 200.0f;
    core.cam_theta_deg = 45.0f;
    core.clip = {1.0f, 5000.0f};
    return core;
}

std::vector<std::string> messages(const std::vector<::qv::testing::LogRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.message);
    return out;
}

TEST_P(ShadowSetupGpuTest, AtlasFollowsMomentsResolutionAndCascades) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    ASSERT_TRUE(ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("pcf", 64, 1)).ok());
    EXPECT_EQ(scene.csm->moment_maps(), nullptr);
    ASSERT_TRUE(ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("vsm", 64, 1)).ok());
    ASSERT_NE(scene.csm->moment_maps(), nullptr);
    const auto* moments = scene.csm->moment_maps();
    // Nothing changes when nothing asks for it.
    ASSERT_TRUE(ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("EVSM", 64, 1)).ok());
    EXPECT_EQ(scene.csm->moment_maps(), moments);
    ASSERT_TRUE(ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("Hard", 32, 2)).ok());
    EXPECT_EQ(scene.csm->shadow_map_size(), 32u);
    EXPECT_EQ(scene.csm->cascade_count(), 2u);
    EXPECT_EQ(scene.csm->moment_maps(), nullptr);

    // A refused size leaves the atlas as it was, before anything is allocated.
    auto refused = ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("EVSM", 4096, 4));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(refused.error().message(),
              "shadow resources require 1280.0 MiB, exceeding the 512 MiB terrain shadow budget");
    EXPECT_EQ(scene.csm->shadow_map_size(), 32u);
    auto odd = ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("pcf", 48, 1));
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error().message(), "shadow resolution must be a positive power of two, got 48");
}

TEST_P(ShadowSetupGpuTest, MoreCascadesThanTheLastSplitListHeld) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 4, 4, std::vector<float>(16, 0.5f));
    terrain_params::DecodedTerrainSettings decoded;
    decoded.shadows = small_shadows("pcf", 32, 2);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "two cascades");
    ASSERT_TRUE(prepare_terrain_shadow_setup(scene, s->shadows, encoder, small_core(), decoded, heights.view,
                                             scene.height_curve->view, 4, 4)
                    .ok());
    ASSERT_EQ(s->shadows.config->cascade_splits.size(), 3u);
    // The three distances of two cascades cannot serve four; the rebuild
    // must not be refused for them.
    auto grown = ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("pcf", 32, 4));
    ASSERT_TRUE(grown.ok()) << grown.error().message();
    EXPECT_EQ(scene.csm->cascade_count(), 4u);
}

TEST_P(ShadowSetupGpuTest, DisabledShadowsKeepTheAtlasAndPassesCurrentButDrawNothing) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 4, 4, std::vector<float>(16, 0.5f));
    terrain_params::DecodedTerrainSettings decoded;
    decoded.shadows = small_shadows("VSM", 32, 1);
    decoded.shadows.enabled = false;
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "disabled shadows");
    ::qv::testing::LogCapture logs;
    auto setup = prepare_terrain_shadow_setup(scene, s->shadows, encoder, small_core(), decoded, heights.view,
                                              scene.height_curve->view, 4, 4);
    ASSERT_TRUE(setup.ok()) << setup.error().message();
    EXPECT_FALSE(setup->bind_group.has_value());
    EXPECT_NE(scene.csm->moment_maps(), nullptr);
    EXPECT_TRUE(s->shadows.moment_pass.has_value());
    EXPECT_TRUE(s->shadows.blur_pass.has_value());
    EXPECT_EQ(s->shadows.technique, shadows::ShadowTechnique::VSM);
    const std::vector<std::string> texts = messages(logs.records());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Created moment generation pass for technique: VSM"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Shadow CLI params: enabled=false, technique=VSM (id=3), cascades=1, resolution=32, "
                        "max_dist=3000, pcss_radius=0.0000"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Shadow bias: depth=0.000500, slope=0.001000, normal=0.000200, softness=0.0100, "
                        "splits=[1, 3000]"),
              texts.end());

    // Back to a filtering technique: the atlas loses its moment array, which
    // takes both moment passes with it.
    decoded.shadows.technique = "pcf";
    ASSERT_TRUE(prepare_terrain_shadow_setup(scene, s->shadows, encoder, small_core(), decoded, heights.view,
                                             scene.height_curve->view, 4, 4)
                    .ok());
    EXPECT_EQ(scene.csm->moment_maps(), nullptr);
    EXPECT_FALSE(s->shadows.moment_pass.has_value());
    EXPECT_FALSE(s->shadows.blur_pass.has_value());
    EXPECT_EQ(s->shadows.technique, shadows::ShadowTechnique::PCF);
}

TEST_P(ShadowSetupGpuTest, EnabledShadowsDrawTheTerrainIntoTheCascade) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 4, 4, std::vector<float>(16, 0.5f));
    terrain_params::DecodedTerrainSettings decoded;
    decoded.light.direction = {0.3f, 0.2f, 0.93f};
    decoded.clamp.height_range = {0.0f, 1.0f};
    for (const char* technique : {"PCSS", "EVSM"}) {
        decoded.shadows = small_shadows(technique, 64, 1);
        decoded.shadows.enabled = true;
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "enabled shadows");
        auto setup = prepare_terrain_shadow_setup(scene, s->shadows, encoder, small_core(), decoded, heights.view,
                                                  scene.height_curve->view, 4, 4);
        ASSERT_TRUE(setup.ok()) << setup.error().message();
        EXPECT_TRUE(setup->bind_group.has_value());
        EXPECT_EQ(scene.csm->uniforms.cascade_count, 1u);
        EXPECT_EQ(scene.csm->uniforms.pcf_kernel_size, technique[0] == 'P' ? 5u : 3u);
        EXPECT_FLOAT_EQ(scene.csm->uniforms.light_direction[2], -0.93f / std::sqrt(0.09f + 0.04f + 0.8649f));
        submit_encoder(scene.device(), scene.queue(), encoder);
        auto depth = gpu::read_texture(scene.device(), scene.queue(), scene.csm->shadow_maps()->texture(), 4);
        ASSERT_TRUE(depth.ok()) << depth.error().message();
        std::vector<float> values(depth->size() / 4);
        std::memcpy(values.data(), depth->data(), depth->size());
        const float nearest = *std::min_element(values.begin(), values.end());
        EXPECT_LT(nearest, 1.0f) << technique << ": the terrain must reach the cascade";
        EXPECT_GT(nearest, 0.0f) << technique;
    }
}

QV_LIGHTING_TEST_ON_BACKENDS(ShadowSetupGpuTest);

}  // namespace
}  // namespace qv::terrain_renderer
