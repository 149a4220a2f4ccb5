// The shadow set-up on a real device, at small atlas sizes: atlas rebuilds
// for technique, resolution and cascade changes, the moment passes, the
// disabled path, the terrain drawn into the cascade and the EVSM moments
// built from it in the warp the terrain shader undoes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "gpu/texture_readback.hpp"
#include "support/log_capture.hpp"
#include "terrain_renderer/lighting_scene.hpp"
#include "terrain_renderer/passes/shadow/shadow_setup.hpp"
#include "util/half_float.hpp"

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

terrain_params::TerrainCamera small_camera() { return terrain_params::build_camera_matrices(small_core()); }

// Every EVSM moment texel, unwarped with the exponents the terrain shader
// reads (those of the storage copy), must give back a depth the atlas holds
// around that texel: the blur only averages the seven-by-seven texels about
// it, and both warps are monotonic. A texel generated or blurred with other
// exponents, or with the lobes in other channels, lands far outside.
// Returns the number of texels that do not, and describes the first.
int evsm_moments_off_the_depths(const std::vector<float>& depth, const std::vector<std::uint8_t>& moment_bytes,
                                int size, const shadows::CsmUniforms& read_by_shader, std::string& first) {
    constexpr int kBlurReach = 3;
    // Two half-float roundings (the blur's intermediate and the atlas) of a
    // warp whose slope is at least the exponent times its value.
    constexpr float kTolerance = 1e-3f;
    std::vector<std::uint16_t> halfs(moment_bytes.size() / 2);
    std::memcpy(halfs.data(), moment_bytes.data(), halfs.size() * 2);
    const float positive_exp = read_by_shader.evsm_positive_exp;
    const float negative_exp = read_by_shader.evsm_negative_exp;
    int off = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float lo = 1.0f, hi = 0.0f;
            for (int dy = -kBlurReach; dy <= kBlurReach; ++dy)
                for (int dx = -kBlurReach; dx <= kBlurReach; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= size || sy >= size) continue;
                    lo = std::min(lo, depth[sy * size + sx]);
                    hi = std::max(hi, depth[sy * size + sx]);
                }
            const std::size_t texel = static_cast<std::size_t>(y * size + x) * 4;
            const float positive = util::half_to_float(halfs[texel]);
            const float negative = util::half_to_float(halfs[texel + 2]);
            const float from_positive = 1.0f + std::log(positive) / positive_exp;
            const float from_negative = -std::log(-negative) / negative_exp;
            const auto within = [&](float d) { return d >= lo - kTolerance && d <= hi + kTolerance; };
            if (within(from_positive) && within(from_negative)) continue;
            if (off++ == 0)
                first = "texel (" + std::to_string(x) + ", " + std::to_string(y) + "): depths " + std::to_string(lo) +
                        " to " + std::to_string(hi) + ", unwarped " + std::to_string(from_positive) + " and " +
                        std::to_string(from_negative);
        }
    }
    return off;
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
    EXPECT_EQ(scene.shadow.csm->moment_maps(), nullptr);
    ASSERT_TRUE(ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("vsm", 64, 1)).ok());
    ASSERT_NE(scene.shadow.csm->moment_maps(), nullptr);
    const auto* moments = scene.shadow.csm->moment_maps();
    // Nothing changes when nothing asks for it.
    ASSERT_TRUE(ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("EVSM", 64, 1)).ok());
    EXPECT_EQ(scene.shadow.csm->moment_maps(), moments);
    ASSERT_TRUE(ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("Hard", 32, 2)).ok());
    EXPECT_EQ(scene.shadow.csm->shadow_map_size(), 32u);
    EXPECT_EQ(scene.shadow.csm->cascade_count(), 2u);
    EXPECT_EQ(scene.shadow.csm->moment_maps(), nullptr);

    // A refused size leaves the atlas as it was, before anything is allocated.
    auto refused = ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("EVSM", 4096, 4));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(refused.error().message(),
              "shadow resources require 1280.0 MiB, exceeding the 512 MiB terrain shadow budget");
    EXPECT_EQ(scene.shadow.csm->shadow_map_size(), 32u);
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
    ASSERT_TRUE(prepare_terrain_shadow_setup(scene, s->shadows, encoder, small_core(), small_camera(), decoded, heights.view,
                                             scene.height_curve->view, 4, 4)
                    .ok());
    ASSERT_EQ(s->shadows.config->cascade_splits.size(), 3u);
    // The three distances of two cascades cannot serve four; the rebuild
    // must not be refused for them.
    auto grown = ensure_terrain_shadow_atlas(scene, s->shadows, small_shadows("pcf", 32, 4));
    ASSERT_TRUE(grown.ok()) << grown.error().message();
    EXPECT_EQ(scene.shadow.csm->cascade_count(), 4u);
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
    auto setup = prepare_terrain_shadow_setup(scene, s->shadows, encoder, small_core(), small_camera(), decoded, heights.view,
                                              scene.height_curve->view, 4, 4);
    ASSERT_TRUE(setup.ok()) << setup.error().message();
    EXPECT_FALSE(setup->bind_group.has_value());
    EXPECT_NE(scene.shadow.csm->moment_maps(), nullptr);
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
    ASSERT_TRUE(prepare_terrain_shadow_setup(scene, s->shadows, encoder, small_core(), small_camera(), decoded, heights.view,
                                             scene.height_curve->view, 4, 4)
                    .ok());
    EXPECT_EQ(scene.shadow.csm->moment_maps(), nullptr);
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
        auto setup = prepare_terrain_shadow_setup(scene, s->shadows, encoder, small_core(), small_camera(), decoded, heights.view,
                                                  scene.height_curve->view, 4, 4);
        ASSERT_TRUE(setup.ok()) << setup.error().message();
        EXPECT_TRUE(setup->bind_group.has_value());
        EXPECT_EQ(scene.shadow.csm->uniforms.cascade_count, 1u);
        EXPECT_EQ(scene.shadow.csm->uniforms.pcf_kernel_size, technique[0] == 'P' ? 5u : 3u);
        EXPECT_FLOAT_EQ(scene.shadow.csm->uniforms.light_direction[2], -0.93f / std::sqrt(0.09f + 0.04f + 0.8649f));
        submit_encoder(scene.device(), scene.queue(), encoder);
        auto depth = gpu::read_texture(scene.device(), scene.queue(), scene.shadow.csm->shadow_maps()->texture(), 4);
        ASSERT_TRUE(depth.ok()) << depth.error().message();
        std::vector<float> values(depth->size() / 4);
        std::memcpy(values.data(), depth->data(), depth->size());
        const float nearest = *std::min_element(values.begin(), values.end());
        EXPECT_LT(nearest, 1.0f) << technique << ": the terrain must reach the cascade";
        EXPECT_GT(nearest, 0.0f) << technique;
        if (std::string_view(technique) == "EVSM") {
            auto moments = gpu::read_texture(scene.device(), scene.queue(), scene.shadow.csm->moment_maps()->texture(), 8);
            ASSERT_TRUE(moments.ok()) << moments.error().message();
            std::string first;
            EXPECT_EQ(evsm_moments_off_the_depths(
                          values, *moments, 64,
                          terrain_csm_storage_copy(scene.shadow.csm->uniforms, shadows::ShadowTechnique::EVSM), first),
                      0)
                << first;
        }
    }
}

QV_LIGHTING_TEST_ON_BACKENDS(ShadowSetupGpuTest);

}  // namespace
}  // namespace qv::terrain_renderer
