// The AOV frame's parts: which layers a frame asks for, its graph input
// record, the layer targets, the cached AOV pipeline and the layer
// resampling; and the frame's probe step keeping a bake while its inputs
// stay the same.
#include <gtest/gtest.h>

#include <cstring>

#include "lighting_scene.hpp"
#include "render/material/material_set.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "terrain/renderer/passes/forward/aov_pipeline.hpp"
#include "terrain/renderer/aov_render.hpp"
#include "terrain/renderer/scene/aov_targets.hpp"
#include "terrain/renderer/passes/probes/frame_probes.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::terrain::renderer {
namespace {

using testing::LightingScene;

// The layer switches alone make up the mask, while the source id also needs `enabled`. The first
// two rows differ in this: both set `source_id`, but only the second has `enabled` true and so
// gets it.
TEST(AovRequestTest, SwitchesChooseLayersAndSourceIdNeedsEnabled) {
    struct Case {
        bool enabled, albedo, normal, depth, source_id;
        // Bit 0 is albedo, bit 1 normal and bit 2 depth. Normal alone gives 0b010, depth alone
        // 0b100, and all three 0b111.
        AovMask mask;
        bool want_source_id;
    };
    const Case cases[] = {
        {false, true, true, true, true, 0b111, false},  // the defaults: every layer, whatever `enabled` says
        {true, false, true, false, true, 0b010, true},
        {true, false, false, false, false, 0, false},
        {false, false, false, true, false, 0b100, false},
    };
    for (const Case& c : cases) {
        terrain::params::AovSettingsNative settings;
        settings.enabled = c.enabled;
        settings.albedo = c.albedo;
        settings.normal = c.normal;
        settings.depth = c.depth;
        settings.source_id = c.source_id;
        const AovRequest request = aov_request(settings);
        EXPECT_EQ(request.mask, c.mask);
        EXPECT_EQ(request.source_id, c.want_source_id);
    }
}

// Pins the record's byte layout: the first argument starts at byte 0, the third at 8, the fourth
// at 16, the float at 24 and the optional revision in the last eight bytes. Moving or widening a
// field shifts the ones after it and fails here.
TEST(AovRequestTest, InputRecordIsThirtySixLittleEndianBytes) {
    const auto record = aov_frame_input_record(0x01020304, 5, 7, 9, 1.0f, std::nullopt);
    ASSERT_EQ(record.size(), 36u);
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.begin() + 4), (std::vector<std::uint8_t>{4, 3, 2, 1}));
    // The low byte comes first, so a small value such as 7 shows up whole at its field's first
    // offset.
    EXPECT_EQ(record[8], 7);
    EXPECT_EQ(record[16], 9);
    // 1.0f has the bit pattern 0x3f800000, which reads 00 00 80 3f from the low byte up.
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 24, record.begin() + 28),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3f}));
    for (std::size_t i = 28; i < 36; ++i) EXPECT_EQ(record[i], 0xff) << i;  // no revision: all ones
    // A revision that is given takes the place of the all-ones filler, low byte first, so 2 lands
    // at byte 28.
    EXPECT_EQ(aov_frame_input_record(1, 1, 1, 1, 0.0f, 2)[28], 2);
}

// Adds nothing to the lighting fixture; the separate type gives these tests a suite of their own,
// which is instantiated at the end of the file.
class TerrainAovTest : public testing::TerrainLightingTest {};

// A uniform Rgba16Float layer of `texel`, sampleable and copyable.
gpu::resources::TrackedTexture uniform_layer(const TerrainScene& scene, std::uint32_t size, std::array<float, 4> texel) {
    // CopyDst is needed for the upload below and TextureBinding for the blit that samples the
    // layer.
    gpu::TextureSpec spec = gpu::texture_2d("test layer", size, size, WGPUTextureFormat_RGBA16Float,
                                            WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst |
                                                WGPUTextureUsage_CopySrc);
    auto texture = gpu::resources::tracked_create_texture(scene.device(), spec);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so does not
    // compile in a function that returns a texture.
    EXPECT_TRUE(texture.ok());
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < size * size; ++i) {
        for (float v : texel) {
            // Each channel is a 16-bit half stored low byte first: 1.0 is 0x3c00 and goes in as 00
            // 3c.
            const std::uint16_t h = foundation::util::float_to_half(v);
            bytes.push_back(static_cast<std::uint8_t>(h));
            bytes.push_back(static_cast<std::uint8_t>(h >> 8));
        }
    }
    // Four channels of two bytes make 8 bytes a texel, so an 8 x 8 layer has rows of 64 bytes and
    // 512 bytes in all, with no padding between rows.
    gpu::write_texture(scene.queue(), {.texture = texture->texture()}, bytes,
                       {.bytes_per_row = size * 8, .rows_per_image = size}, spec.size);
    return std::move(*texture);
}

TEST_P(TerrainAovTest, NormalBlitRenormalisesAndKeepsEmptyTexels) {
    LIGHTING_SCENE_OR_SKIP(lit);
    TerrainScene& scene = *lit->scene;
    const terrain::params::SamplingSettingsNative sampling;
    struct Case {
        std::array<float, 4> texel, expected;
        bool normal;
    };
    // The normal of length 2 comes back with length 1. The zero normal has no direction, and
    // dividing by its length would give NaN, so it has to stay zero. Alpha is 1 before and after
    // in each row.
    const Case cases[] = {
        {{0.0f, 2.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, true},
        {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, true},
        {{0.0f, 2.0f, 0.0f, 1.0f}, {0.0f, 2.0f, 0.0f, 1.0f}, false},  // the plain blit keeps the value
    };
    for (const Case& c : cases) {
        // Halving 8 x 8 to 4 x 4 mixes neighbouring texels, but in a uniform layer they are all
        // equal, so the expected values don't depend on the filter.
        gpu::resources::TrackedTexture layer = uniform_layer(scene, 8, c.texel);
        gpu::TextureView view = layer.create_view();
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "aov blit test");
        auto resolved = resolve_aux_output(scene, encoder, sampling, std::move(layer), std::move(view), 4, 4, true,
                                           c.normal, "test.resolved");
        ASSERT_TRUE(resolved.ok()) << resolved.error().message();
        // The blit is only recorded until the encoder is submitted, so this has to come before the
        // readback.
        testing::submit_encoder(scene.device(), scene.queue(), encoder);
        auto texels = gpu::readback::read_hdr_texture(scene.device(), scene.queue(), *resolved, 4, 4, WGPUTextureFormat_RGBA16Float);
        ASSERT_TRUE(texels.ok()) << texels.error().message();
        ASSERT_EQ(texels->size(), 4u * 4u * 4u);
        // The readback is a flat list of 4 x 4 texels with four floats each, 64 in all, so `i % 4`
        // is the channel.
        for (std::size_t i = 0; i < texels->size(); ++i) EXPECT_FLOAT_EQ((*texels)[i], c.expected[i % 4]) << i;
    }
}

TEST_P(TerrainAovTest, WithoutResamplingTheLayerComesBackItself) {
    LIGHTING_SCENE_OR_SKIP(lit);
    TerrainScene& scene = *lit->scene;
    gpu::resources::TrackedTexture layer = uniform_layer(scene, 4, {1.0f, 0.0f, 0.0f, 1.0f});
    // Taken before the layer is moved away, so that the result can be compared with it by
    // identity.
    const WGPUTexture handle = layer.texture().get();
    gpu::TextureView view = layer.create_view();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device(), "aov no-resample test");
    // The size asked for (8 x 8) differs from the layer's (4 x 4) and the normal flag is set, yet
    // with resampling off neither may bring in a new texture.
    auto resolved = resolve_aux_output(scene, encoder, {}, std::move(layer), std::move(view), 8, 8, false, true,
                                       "unused");
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved->texture().get(), handle);
}

TEST_P(TerrainAovTest, TargetsFollowTheMaskAndSampleCount) {
    LIGHTING_SCENE_OR_SKIP(lit);
    // An empty mask without a source id is a valid request: it succeeds and leaves each target
    // empty.
    auto none = create_aov_render_targets(*lit->scene, 8, 8, 1, 0, false);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->albedo || none->normal || none->depth || none->source_id);
    // Albedo and depth make the mask 0b101. The source id is asked for by its own flag, not by a
    // mask bit.
    auto some = create_aov_render_targets(*lit->scene, 8, 8, 4, kAovAlbedo | kAovDepth, true);
    ASSERT_TRUE(some.ok()) << some.error().message();
    ASSERT_TRUE(some->albedo && some->depth && some->source_id);
    EXPECT_FALSE(some->normal);
    // With four samples the layers carry a multisampled texture as well.
    EXPECT_TRUE(some->albedo->msaa_texture && some->depth->msaa_texture);
}

TEST_P(TerrainAovTest, PipelineIsRebuiltOnlyWhenItsKeyChanges) {
    LIGHTING_SCENE_OR_SKIP(lit);
    TerrainScene& scene = *lit->scene;
    // The key of an AOV frame at the default settings (every layer, one
    // sample): the device compiles it once for the binary, whichever of
    // this test and the AOV frames comes first.
    const AovPipelineKey key{.sample_count = 1, .mask = kAovAlbedo | kAovNormal | kAovDepth, .source_id = false,
                             .clipmap = false};
    ASSERT_TRUE(ensure_aov_pipeline_sample_count(scene, key).ok());
    // Read after the first call, because the shared scene may already hold this pipeline from an
    // earlier test. Only the change from here on is certain.
    const std::uint64_t builds = scene.aov_pipeline.builds;
    ASSERT_TRUE(ensure_aov_pipeline_sample_count(scene, key).ok());
    EXPECT_EQ(scene.aov_pipeline.builds, builds);
    AovPipelineKey other = key;
    other.mask = 0;
    other.source_id = true;  // an empty mask leaves slots 1 to 3 empty
    ASSERT_TRUE(ensure_aov_pipeline_sample_count(scene, other).ok());
    // Exactly one more build, and the stored key now names the new pipeline.
    EXPECT_EQ(scene.aov_pipeline.builds, builds + 1);
    EXPECT_EQ(scene.aov_pipeline.key, other);
}

TEST_P(TerrainAovTest, FrameProbeStepKeepsItsBakeWhileInputsStay) {
    LIGHTING_SCENE_OR_SKIP(lit);
    TerrainScene& scene = *lit->scene;
    auto set = render::material::MaterialSet::custom({0.5f, 0.5f, 0.5f}, 0.0f, 0.8f);
    ASSERT_TRUE(set.ok());
    terrain::params::TerrainParams params;
    params.camera_mode = "mesh:zup";
    params.terrain_span = 2.0f;
    params.decoded.probes.enabled = true;
    // A grid of 2 x 2 gives the four records expected below.
    params.decoded.probes.grid_dims = {2, 2};
    params.decoded.probes.ray_count = 4;
    const std::vector<float> heights(16, 0.25f);
    // The inputs point at `params`, so the later edits to the sky colour and the switch reach the
    // next call without building this struct again.
    const FrameProbeInputs inputs{.material_set = &*set,
                                  .params = &params,
                                  .heights = heights,
                                  .width = 4,
                                  .height = 4,
                                  .heightmap_identity = 42};
    ASSERT_TRUE(prepare_frame_probes(scene, inputs).ok());
    IrradianceProbeCache& cache = scene.probes.state.irradiance;
    ASSERT_EQ(cache.records.size(), 4u);
    // The mesh mode's span reaches the placement: the grid spans 2 x 2.
    EXPECT_FLOAT_EQ(cache.grid.origin[0], -1.0f);
    // A span of 2 centred on zero starts at -1, and two probes across it lie 2 / (2 - 1) = 2
    // apart.
    EXPECT_FLOAT_EQ(cache.grid.spacing[0], 2.0f);
    // A marker in the kept bake survives an unchanged frame...
    cache.records[0].values[0] = 1234.0f;
    ASSERT_TRUE(prepare_frame_probes(scene, inputs).ok());
    // Exact equality is right here, since a kept record isn't computed again.
    EXPECT_EQ(cache.records[0].values[0], 1234.0f);
    // ...and a different sky re-bakes.
    params.decoded.probes.sky_color = {1.0f, 0.0f, 0.0f};
    ASSERT_TRUE(prepare_frame_probes(scene, inputs).ok());
    EXPECT_NE(cache.records[0].values[0], 1234.0f);
    // Four probes at 144 bytes each, 576 in all.
    EXPECT_EQ(scene.probes.state.irradiance_report.probe_storage_bytes, 4u * 144u);
    // Off: zeros in the report, the bake kept for later.
    params.decoded.probes.enabled = false;
    ASSERT_TRUE(prepare_frame_probes(scene, inputs).ok());
    EXPECT_EQ(scene.probes.state.irradiance_report.probe_storage_bytes, 0u);
    EXPECT_EQ(scene.probes.state.irradiance_report.grid_uniform_bytes, 0u);
    EXPECT_EQ(cache.records.size(), 4u);
}

// The mesh and clipmap modes use the terrain's own span and the screen mode a fixed 1. A span of 0
// is raised to 0.001, as it would otherwise put all the probes of a grid on one point.
TEST(FrameProbeSpanTest, SpanIsOneOutsideTheProjectedModes) {
    terrain::params::TerrainParams params;
    params.terrain_span = 3.0f;
    params.camera_mode = "screen";
    EXPECT_EQ(probe_terrain_span(params), 1.0f);
    params.camera_mode = "clipmap:4:64";
    EXPECT_EQ(probe_terrain_span(params), 3.0f);
    params.camera_mode = "mesh";
    params.terrain_span = 0.0f;
    EXPECT_EQ(probe_terrain_span(params), 0.001f);
}

// The TEST_P bodies above run only for the parameters their suite is instantiated with; the plain
// TESTs need no device and run once.
QV_LIGHTING_TEST_ON_BACKENDS(TerrainAovTest);

}  // namespace
}  // namespace qv::terrain::renderer
