// The height AO and sun-visibility passes on a real device: the output
// texture's life and log, and what the kernels compute on tiny synthetic
// height fields.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "support/log_capture.hpp"
#include "terrain/renderer/passes/heightfield/heightfield_passes.hpp"
#include "terrain/renderer/lighting_scene.hpp"

namespace qv::terrain::renderer {
namespace {

using testing::height_texture;
using testing::read_r32_view;
using testing::submit_encoder;

class HeightfieldPassGpuTest : public testing::TerrainLightingTest {};

// A ridge running along y through the middle column: height 8 at x = 16,
// falling by one unit a texel on both sides (45 degree slopes), 32 x 32
// texels one unit apart.
std::vector<float> ridge_heights() {
    std::vector<float> h(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) h[static_cast<std::size_t>(y * 32 + x)] = std::max(0.0f, 8.0f - std::fabs(x - 16.0f));
    return h;
}

// Mean of columns [x0, x1] of a 32 x 32 image, over the middle rows.
float column_mean(const std::vector<float>& image, int x0, int x1) {
    float sum = 0.0f;
    int n = 0;
    for (int y = 8; y < 24; ++y)
        for (int x = x0; x <= x1; ++x, ++n) sum += image[static_cast<std::size_t>(y * 32 + x)];
    return sum / static_cast<float>(n);
}

TEST_P(HeightfieldPassGpuTest, FirstFrameCreatesTheScaledTextureAndLogsIt) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 4, 4, std::vector<float>(16, 0.0f));
    terrain::params::DecodedTerrainSettings decoded;
    decoded.height_ao.enabled = true;
    decoded.height_ao.resolution_scale = 0.5f;
    HeightfieldPassTarget target("height_ao");
    {
        ::qv::testing::LogCapture logs;
        // Recorded but never submitted: only the texture's life is checked here.
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "ao sizing");
        auto recorded = compute_height_ao_pass(scene, target, encoder, heights.view, 1920, 1080, 4.0f, 1.0f, 4, 4, decoded);
        ASSERT_TRUE(recorded.ok()) << recorded.error().message();
        EXPECT_TRUE(*recorded);
        const auto records = logs.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, foundation::util::log::Level::Info);
        EXPECT_EQ(records[0].target, "terrain.height_ao");
        EXPECT_EQ(records[0].message, "Recreating height AO texture: 0x0 -> 960x540 (scale=0.50 of 1920x1080)");
    }
    EXPECT_EQ(target.size(), (std::array<std::uint32_t, 2>{960, 540}));
    const SharedTexture first = target.texture();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->format(), WGPUTextureFormat_R32Float);
    EXPECT_EQ(first->spec().label, "terrain.height_ao.texture");
    EXPECT_TRUE(target.sample_view().has_value());
    {
        ::qv::testing::LogCapture logs;
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "ao again");
        ASSERT_TRUE(compute_height_ao_pass(scene, target, encoder, heights.view, 1920, 1080, 4.0f, 1.0f, 4, 4, decoded).ok());
        EXPECT_TRUE(logs.records().empty());
        EXPECT_EQ(target.texture(), first);
        // Disabled: nothing recorded, the texture stays.
        decoded.height_ao.enabled = false;
        auto skipped = compute_height_ao_pass(scene, target, encoder, heights.view, 64, 64, 4.0f, 1.0f, 4, 4, decoded);
        ASSERT_TRUE(skipped.ok());
        EXPECT_FALSE(*skipped);
        EXPECT_EQ(target.texture(), first);
        EXPECT_EQ(target.size(), (std::array<std::uint32_t, 2>{960, 540}));
    }
}

TEST_P(HeightfieldPassGpuTest, SunVisibilityLogsUnderItsOwnNames) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 2, 2, std::vector<float>(4, 0.0f));
    terrain::params::DecodedTerrainSettings decoded;
    decoded.sun_visibility.enabled = true;
    decoded.sun_visibility.resolution_scale = 2.0f;
    HeightfieldPassTarget target("sun_vis");
    ::qv::testing::LogCapture logs;
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "sun vis sizing");
    ASSERT_TRUE(compute_sun_visibility_pass(scene, target, encoder, heights.view, 10, 6, 1.0f, 1.0f, 2, 2, decoded).ok());
    const auto records = logs.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "terrain.sun_vis");
    EXPECT_EQ(records[0].message, "Recreating sun visibility texture: 0x0 -> 10x6 (scale=1.00 of 10x6)");
    EXPECT_EQ(target.texture()->spec().label, "terrain.sun_vis.texture");
}

TEST_P(HeightfieldPassGpuTest, SlopeFacingTheSunIsLitAndTheOtherShadowed) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 32, 32, ridge_heights());
    terrain::params::DecodedTerrainSettings decoded;
    decoded.sun_visibility.enabled = true;
    decoded.sun_visibility.mode = "hard";
    decoded.sun_visibility.resolution_scale = 1.0f;
    decoded.sun_visibility.steps = 16;
    decoded.sun_visibility.max_distance = 16.0f;
    decoded.sun_visibility.bias = 0.01f;
    decoded.clamp.height_range = {0.0f, 8.0f};
    // The sun 20 degrees above the horizon, in +x: the ridge's east face (x >
    // 16) faces it, the west face (x < 16) lies behind the ridge.
    const float elevation = 20.0f * 0.017453292f;
    for (float azimuth_sign : {1.0f, -1.0f}) {
        decoded.light.direction = {azimuth_sign * std::cos(elevation), 0.0f, std::sin(elevation)};
        HeightfieldPassTarget target("sun_vis");
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "sun vis ridge");
        auto recorded = compute_sun_visibility_pass(scene, target, encoder, heights.view, 32, 32, 32.0f, 1.0f, 32, 32,
                                                    decoded);
        ASSERT_TRUE(recorded.ok()) << recorded.error().message();
        submit_encoder(scene.device(), scene.queue(), encoder);
        const std::vector<float> visibility = read_r32_view(scene.device(), scene.queue(), *target.sample_view(), 32, 32);
        const float east = column_mean(visibility, 18, 22);
        const float west = column_mean(visibility, 10, 14);
        const float facing = azimuth_sign > 0.0f ? east : west;
        const float away = azimuth_sign > 0.0f ? west : east;
        EXPECT_GT(facing, 0.9f) << "sun towards " << azimuth_sign;
        EXPECT_LT(away, 0.1f) << "sun towards " << azimuth_sign;
    }
}

TEST_P(HeightfieldPassGpuTest, AmbientOcclusionIsOpenOnFlatGroundAndLowerInAValley) {
    LIGHTING_SCENE_OR_SKIP(s);
    TerrainScene& scene = *s->scene;
    std::vector<float> valley(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) valley[static_cast<std::size_t>(y * 32 + x)] = std::fabs(x - 16.0f) * 0.5f;
    terrain::params::DecodedTerrainSettings decoded;
    decoded.height_ao.enabled = true;
    decoded.height_ao.resolution_scale = 1.0f;
    decoded.height_ao.max_distance = 8.0f;
    decoded.height_ao.strength = 1.0f;
    std::vector<float> results[2];
    const std::vector<float> flat(32 * 32, 3.0f);
    int i = 0;
    for (const std::vector<float>* field : std::vector<const std::vector<float>*>{&flat, &valley}) {
        const ViewedTexture heights = height_texture(scene.device(), scene.queue(), 32, 32, *field);
        HeightfieldPassTarget target("height_ao");
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "ao field");
        ASSERT_TRUE(compute_height_ao_pass(scene, target, encoder, heights.view, 32, 32, 32.0f, 1.0f, 32, 32, decoded).ok());
        submit_encoder(scene.device(), scene.queue(), encoder);
        results[i++] = read_r32_view(scene.device(), scene.queue(), *target.sample_view(), 32, 32);
    }
    for (float v : results[0]) EXPECT_NEAR(v, 1.0f, 1e-5f);
    EXPECT_LT(column_mean(results[1], 16, 16), 0.9f);
    EXPECT_GT(column_mean(results[1], 16, 16), 0.0f);
}

QV_LIGHTING_TEST_ON_BACKENDS(HeightfieldPassGpuTest);

}  // namespace
}  // namespace qv::terrain::renderer
