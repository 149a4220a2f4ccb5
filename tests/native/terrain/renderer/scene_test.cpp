// The terrain scene on a real device: construction, every pipeline of the
// cache, the disabled height page table, targets and the frame's lights.
#include "terrain/renderer/scene/scene.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "foundation/core/degradation.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/instance.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"
#include "terrain_bench.hpp"
#include "terrain/renderer/base/layouts.hpp"
#include "terrain/renderer/scene/pipelines.hpp"
#include "terrain/renderer/sky_host_model.hpp"
#include "terrain/renderer/scene/targets.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "foundation/util/half_float.hpp"
#include "terrain/renderer/passes/forward/surface_deferred.hpp"
#include "terrain/renderer/passes/sky/sky_resources.hpp"

namespace qv::terrain::renderer {
namespace {

using gpu::Backend;

// The binary's shared device and scene (terrain_bench.hpp).
testing::TerrainBench& scene_on(Backend backend) { return testing::terrain_bench(backend); }

class TerrainSceneTest : public ::testing::TestWithParam<Backend> {
protected:
    // The scene, or a skip: no adapter, or a device whose binding limits
    // the terrain cannot live with (whose error must then name the limit).
    TerrainScene* scene() {
        testing::TerrainBench& s = scene_on(GetParam());
        if (s.no_adapter) return nullptr;
        if (!s.scene) {
            EXPECT_TRUE(s.error.has_value());
            if (s.error) {
                EXPECT_EQ(s.error->kind(), ErrorKind::Unsupported) << s.error->message();
                EXPECT_NE(s.error->message().find("(max_"), std::string::npos) << s.error->message();
            }
            return nullptr;
        }
        return s.scene.get();
    }
};

#define TERRAIN_SCENE_OR_SKIP(name)                                                              \
    TerrainScene* name = scene();                                                                \
    if (!name) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here"

// Reads a storage buffer without COPY_SRC through a copying kernel.
std::vector<std::uint32_t> read_storage_words(const gpu::Device& device, const gpu::Queue& queue,
                                              const gpu::Buffer& source, std::uint32_t words) {
    constexpr const char* kCopy = R"(
@group(0) @binding(0) var<storage, read> src: array<u32>;
@group(0) @binding(1) var<storage, read_write> dst: array<u32>;
@compute @workgroup_size(1) fn main(@builtin(global_invocation_id) id: vec3<u32>) { dst[id.x] = src[id.x]; }
)";
    auto module = gpu::create_shader_module(device, "storage copy", kCopy);
    EXPECT_TRUE(module.ok());
    auto pipeline = gpu::create_compute_pipeline(device, {"storage copy", {}, {*module, "main"}});
    EXPECT_TRUE(pipeline.ok());
    auto copy = gpu::create_buffer(device, gpu::storage_buffer("copy", words * 4, WGPUBufferUsage_CopySrc));
    auto group = gpu::create_bind_group(device, "copy", gpu::bind_group_layout_of(*pipeline, 0),
                                        {gpu::buffer_entry(0, source), gpu::buffer_entry(1, *copy)});
    EXPECT_TRUE(group.ok());
    auto readback = gpu::create_buffer(device, gpu::readback_buffer("readback", words * 4));
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "copy");
    {
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "copy");
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, *group);
        pass.dispatch(words);
    }
    gpu::copy_buffer_to_buffer(encoder, *copy, 0, *readback, 0, words * 4);
    auto commands = gpu::finish_commands(device, encoder);
    gpu::submit(queue, {&*commands});
    auto bytes = gpu::map_read(device, *readback, 0, words * 4);
    EXPECT_TRUE(bytes.ok());
    std::vector<std::uint32_t> out(words);
    std::memcpy(out.data(), bytes->data(), words * 4);
    return out;
}

// What a scene holds right after it is built, so on a scene of its own: the
// shared one has served other tests' frames.
TEST_P(TerrainSceneTest, BuildsWithTheSceneFormatAndOneSamplePipelines) {
    TERRAIN_SCENE_OR_SKIP(shared);
    auto own = TerrainScene::create(shared->device(), shared->queue(), shared->adapter());
    ASSERT_TRUE(own.ok()) << own.error().message();
    TerrainScene* s = own->get();
    EXPECT_EQ(s->color_format(), WGPUTextureFormat_RGBA8Unorm);
    EXPECT_EQ(s->pipeline_cache.sample_count, 1u);
    // No terrain program, made or begun: each, the water reflection's among
    // them, comes with the first frame that needs it.
    EXPECT_TRUE(s->pipeline_cache.main.empty());
    EXPECT_TRUE(s->pipeline_cache.surface_write.empty());
    EXPECT_TRUE(s->pipeline_cache.surface_shade.empty());
    EXPECT_TRUE(s->pipeline_cache.foreseen_surface.empty());
    EXPECT_TRUE(s->pipeline_cache.clipmap.empty());
    EXPECT_FALSE(s->reflection.pipeline);
    for (const gpu::RenderPipeline* p :
         {&s->blit_pipeline, &s->blit_pipeline_rgba16f, &s->depth_blit_pipeline, &s->normal_blit_pipeline})
        EXPECT_TRUE(*p);
    // The VODUZA background blit and the casters come with the first frame
    // that draws them.
    EXPECT_FALSE(s->voduza_depth_blit_pipeline);
    EXPECT_FALSE(s->shadow.depth_pipeline);
    EXPECT_FALSE(s->shadow.clipmap_depth_pipeline);
    // The sky and heightfield kernels come with the first frame that
    // dispatches them, the offline ones with the first offline session.
    for (const gpu::ComputePipeline& p : s->sky.analytic_pipelines) EXPECT_FALSE(p);
    for (const gpu::ComputePipeline* p : {&s->sky.voduza_pipeline, &s->sky.aerial_pipeline,
                                          &s->heightfield.height_ao.pipeline, &s->heightfield.sun_visibility.pipeline,
                                          &s->offline.accumulate, &s->offline.resolve, &s->offline.tonemap,
                                          &s->offline.luminance, &s->offline.depth_extract, &s->offline.depth_expand})
        EXPECT_FALSE(*p);
    // The scatter pass makes its renderer for the first frame with batches.
    EXPECT_FALSE(s->scatter.renderer.has_value());
    EXPECT_TRUE(s->shadow.noop.has_value());
    ASSERT_TRUE(s->shadow.csm.has_value());
    EXPECT_EQ(s->shadow.csm->cascade_count(), 4u);
    EXPECT_EQ(s->registrations.size(), 9u);
    // Without BC the atlas fallback is one white texel; with it three blocks.
    const bool bc = gpu::device_has_feature(s->device(), WGPUFeatureName_TextureCompressionBC);
    EXPECT_EQ(s->vt.atlas_fallbacks.size(), bc ? 3u : 1u);
}

// A scene compiles no sky kernel until a frame asks for one; each is then
// compiled once and kept, whichever asks again. The analytic sky has a
// kernel of its own for each model, and none for VODUZA's.
TEST_P(TerrainSceneTest, SkyKernelsAreCompiledByTheirFirstUseAndKept) {
    TERRAIN_SCENE_OR_SKIP(shared);
    auto own = TerrainScene::create(shared->device(), shared->queue(), shared->adapter());
    ASSERT_TRUE(own.ok()) << own.error().message();
    TerrainScene& scene = **own;
    using terrain::params::SkyModelNative;
    using Kernel = Result<const gpu::ComputePipeline*> (*)(TerrainScene&);
    const std::pair<Kernel, const gpu::ComputePipeline*> kernels[] = {
        {[](TerrainScene& s) { return sky_kernel(s, SkyModelNative::Preetham); }, &scene.sky.analytic_pipelines[0]},
        {[](TerrainScene& s) { return sky_kernel(s, SkyModelNative::HosekWilkie); }, &scene.sky.analytic_pipelines[1]},
        {[](TerrainScene& s) { return sky_kernel(s, SkyModelNative::Approximate); }, &scene.sky.analytic_pipelines[2]},
        {&voduza_sky_kernel, &scene.sky.voduza_pipeline},
        {&aerial_table_kernel, &scene.sky.aerial_pipeline},
    };
    for (const auto& [kernel, slot] : kernels) EXPECT_FALSE(*slot);
    for (const auto& [kernel, slot] : kernels) {
        auto first = kernel(scene);
        ASSERT_TRUE(first.ok()) << first.error().message();
        EXPECT_EQ(*first, slot);
        EXPECT_TRUE(*slot);
        const WGPUComputePipeline made = slot->get();
        auto again = kernel(scene);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(*again, slot);
        EXPECT_EQ(slot->get(), made);
    }
    const auto& analytic = scene.sky.analytic_pipelines;
    EXPECT_NE(analytic[0].get(), analytic[1].get());
    EXPECT_NE(analytic[1].get(), analytic[2].get());
    EXPECT_NE(analytic[0].get(), analytic[2].get());
    auto voduza = sky_kernel(scene, SkyModelNative::Voduza);
    ASSERT_FALSE(voduza.ok());
    EXPECT_EQ(voduza.error().kind(), ErrorKind::InvalidArgument);
}

// Variants change the scene's pipeline cache, so they get a scene of their
// own on the same device.
TEST_P(TerrainSceneTest, PipelineVariantsFollowTheSampleCountAndTheVisibilityPasses) {
    TERRAIN_SCENE_OR_SKIP(shared);
    auto own = TerrainScene::create(shared->device(), shared->queue(), shared->adapter());
    ASSERT_TRUE(own.ok()) << own.error().message();
    TerrainScene& s = **own;

    // A new count drops the forward variants of the old one; each comes
    // back for the new count when a frame asks for it.
    ASSERT_TRUE(s.ensure_pipeline_sample_count(4).ok());
    EXPECT_EQ(s.pipeline_cache.sample_count, 4u);
    EXPECT_TRUE(s.pipeline_cache.main.empty());
    {
        std::lock_guard lock(s.pipeline_mutex);
        auto main = s.forward_pipeline_locked(kDefaultFrameTerrainPaths, false);
        ASSERT_TRUE(main.ok()) << main.error().message();
        EXPECT_TRUE(**main);
    }
    EXPECT_EQ(s.pipeline_cache.main.size(), 1u);
    EXPECT_TRUE(s.pipeline_cache.clipmap.empty());

    // Multisampled clipmap frames have no visibility buffer.
    auto clipmap = s.ensure_pipeline_sample_count(4);
    ASSERT_TRUE(clipmap.ok()) << clipmap.error().message();
    {
        std::lock_guard lock(s.pipeline_mutex);
        auto made = s.forward_pipeline_locked(kDefaultFrameTerrainPaths, true);
        ASSERT_TRUE(made.ok()) << made.error().message();
        EXPECT_TRUE(**made);
        ASSERT_TRUE(s.ensure_visibility_write_locked().ok());
    }
    EXPECT_EQ(s.pipeline_cache.clipmap.size(), 1u);
    EXPECT_FALSE(s.pipeline_cache.visibility_write);

    // Back to one sample: every variant goes with the old count. The
    // visibility write pipeline comes only when a visibility pass asks for
    // it (on a device with primitive indices), and no resolve is compiled
    // until a frame resolves with the paths it keeps.
    auto single = s.ensure_pipeline_sample_count(1);
    ASSERT_TRUE(single.ok()) << single.error().message();
    EXPECT_EQ(s.pipeline_cache.sample_count, 1u);
    EXPECT_TRUE(s.pipeline_cache.main.empty());
    EXPECT_TRUE(s.pipeline_cache.clipmap.empty());
    EXPECT_FALSE(s.pipeline_cache.visibility_write);
    {
        std::lock_guard lock(s.pipeline_mutex);
        ASSERT_TRUE(s.ensure_visibility_write_locked().ok());
    }
    EXPECT_EQ(s.pipeline_cache.visibility_write.has_value(), device_has_primitive_index(s.device()));
    EXPECT_TRUE(s.pipeline_cache.visibility_resolve_variants.empty());

    // A count the device cannot have is refused and changes nothing.
    auto three = s.ensure_pipeline_sample_count(3);
    ASSERT_FALSE(three.ok());
    EXPECT_EQ(three.error().message(),
              "render pipeline 'terrain_pbr_pom.pipeline' may have 1, 2, 4, 8 or 16 samples, not 3");
    EXPECT_EQ(s.pipeline_cache.sample_count, 1u);
    EXPECT_EQ(s.pipeline_cache.visibility_write.has_value(), device_has_primitive_index(s.device()));
}

TEST_P(TerrainSceneTest, DisabledHeightPageTableMarksItsFirstEntryEmpty) {
    TERRAIN_SCENE_OR_SKIP(s);
    const auto words = read_storage_words(s->device(), s->queue(), s->height_page_table_disabled->buffer(), 24);
    for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], i == 16 ? 0xFFFFFFFFu : 0u) << "word " << i;
}

TEST_P(TerrainSceneTest, WithoutBindlessFeaturesEachAssemblyRecordsOneDegradation) {
    TERRAIN_SCENE_OR_SKIP(s);
    if (device_has_bindless_features(s->device())) GTEST_SKIP() << "this device takes the bindless program";
    open_degradation_capture();
    auto text = preprocess_terrain_shader(s->device());
    ASSERT_TRUE(text.ok());
    const auto captured = take_degradation_capture();
    ASSERT_TRUE(captured.has_value());
    std::size_t records = 0;
    for (const auto& d : *captured)
        if (d.name == "terrain_vt_bindless_atlas") ++records;
    EXPECT_EQ(records, 1u);
    for (const auto& d : degradations_snapshot()) {
        if (d.name != "terrain_vt_bindless_atlas") continue;
        EXPECT_EQ(d.kind, "rendering_fallback");
        EXPECT_EQ(d.consequence, "adapter lacks descriptor indexing; using the single-atlas compatibility path");
    }
}

// The background pass on its own: a sky texel through every display
// setting of the terrain's output record, the analytic sky (already tone
// mapped) and the VODUZA sky (exposed radiance, which takes the terrain's
// ACES fit first). Linear HDR output leaves both unchanged.
TEST_P(TerrainSceneTest, BackgroundPassEncodesTheSkyAsTheTerrainEncodesItsPixels) {
    TERRAIN_SCENE_OR_SKIP(s);
    if (s->color_format() != WGPUTextureFormat_RGBA8Unorm) GTEST_SKIP() << "bytes are read from an rgba8unorm target";
    terrain::params::CoreSettings settings;
    settings.size_px = {2, 2};
    auto targets = create_render_targets_for_format(*s, settings, s->color_format(), 1, 1);
    ASSERT_TRUE(targets.ok()) << targets.error().display();

    const testing::Rgb texel{0.2f, 0.45f, 0.7f};
    std::vector<std::uint16_t> halves;
    for (int i = 0; i < 4; ++i)
        for (float v : {texel[0], texel[1], texel[2], 1.0f}) halves.push_back(foundation::util::float_to_half(v));
    const gpu::TextureSpec spec = gpu::texture_2d("background test sky", 2, 2, WGPUTextureFormat_RGBA16Float,
                                                  WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    auto sky = gpu::create_texture(s->device(), spec);
    ASSERT_TRUE(sky.ok()) << sky.error().display();
    gpu::write_texture(s->queue(), {.texture = *sky}, gpu::bytes_of(std::span<const std::uint16_t>(halves)),
                       {.bytes_per_row = 16, .rows_per_image = 2}, spec.size);
    const gpu::TextureView sky_view = gpu::whole_view(*sky);

    // A texel stored as a half, as the blit reads it.
    testing::Rgb stored;
    for (int c = 0; c < 3; ++c) stored[c] = foundation::util::half_to_float(foundation::util::float_to_half(texel[c]));
    struct Case {
        bool voduza;
        float gamma, srgb, hdr;
        testing::Rgb expected;
    };
    const Case cases[] = {
        {false, 2.2f, 0.0f, 0.0f, testing::encode(stored, {false, 2.2f})},
        {false, 1.0f, 0.0f, 0.0f, stored},
        {false, 2.2f, 1.0f, 0.0f, testing::encode(stored, {true, 2.2f})},
        {false, 2.2f, 1.0f, 1.0f, stored},
        {true, 2.2f, 1.0f, 0.0f, testing::encode(testing::aces(stored), {true, 2.2f})},
        {true, 1.8f, 0.0f, 0.0f, testing::encode(testing::aces(stored), {false, 1.8f})},
        {true, 2.2f, 1.0f, 1.0f, stored},
    };
    for (const Case& c : cases) {
        // The overlay block: gamma in params2.x, sRGB and HDR output in params5.z and w.
        std::array<float, 32> output_record{};
        output_record[8] = c.gamma;
        output_record[22] = c.srgb;
        output_record[23] = c.hdr;
        auto record = gpu::create_buffer_init(s->device(), {"terrain output record", gpu::bytes_of(output_record),
                                                             WGPUBufferUsage_Uniform});
        ASSERT_TRUE(record.ok()) << record.error().display();
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(s->device(), "background test");
        ASSERT_TRUE(blit_background_texture(*s, encoder, *targets, sky_view, c.voduza, *record).ok());
        auto commands = gpu::finish_commands(s->device(), encoder);
        ASSERT_TRUE(commands.ok()) << commands.error().display();
        gpu::submit(s->queue(), {&*commands});
        auto pixels = gpu::read_texture(s->device(), s->queue(), targets->internal_color.texture->texture(), 4);
        ASSERT_TRUE(pixels.ok()) << pixels.error().display();
        ASSERT_EQ(pixels->size(), 16u);
        const auto expected = testing::to_bytes(c.expected);
        for (std::size_t px = 0; px < 4; ++px)
            for (std::size_t ch = 0; ch < 3; ++ch)
                EXPECT_NEAR((*pixels)[px * 4 + ch], expected[ch], 1.0f)
                    << (c.voduza ? "VODUZA" : "analytic") << " gamma " << c.gamma << " sRGB " << c.srgb << " HDR "
                    << c.hdr << " channel " << ch;
    }
}

TEST_P(TerrainSceneTest, TargetsFollowTheScaleAndTheSampleCount) {
    TERRAIN_SCENE_OR_SKIP(s);
    terrain::params::CoreSettings settings;
    settings.size_px = {1, 1};
    settings.render_scale = 0.25f;
    auto tiny = create_render_targets_for_format(*s, settings, WGPUTextureFormat_RGBA8Unorm, 1, 1);
    ASSERT_TRUE(tiny.ok()) << tiny.error().display();
    EXPECT_EQ(tiny->internal_width, 1u);
    EXPECT_EQ(tiny->internal_height, 1u);
    EXPECT_FALSE(tiny->scaled);
    EXPECT_EQ(tiny->output.texture, tiny->internal_color.texture);
    EXPECT_NE(tiny->depth.texture->usage() & WGPUTextureUsage_CopySrc, 0u);

    settings.size_px = {16, 8};
    settings.render_scale = 0.5f;
    auto msaa = create_render_targets_for_format(*s, settings, WGPUTextureFormat_RGBA8Unorm, 4, 4);
    ASSERT_TRUE(msaa.ok()) << msaa.error().display();
    EXPECT_TRUE(msaa->scaled);
    EXPECT_EQ(msaa->internal_width, 8u);
    EXPECT_EQ(msaa->internal_height, 4u);
    ASSERT_TRUE(msaa->msaa_color.has_value());
    EXPECT_EQ(msaa->msaa_color->texture->sample_count(), 4u);
    EXPECT_EQ(msaa->depth.texture->usage() & WGPUTextureUsage_CopySrc, 0u);
    EXPECT_EQ(msaa->output.texture->size().width, 16u);

    // The background and resolve passes record and run.
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(s->device(), "terrain targets test");
    const std::array<float, 32> output_record{};
    auto record = gpu::create_buffer_init(s->device(), {"terrain output record", gpu::bytes_of(output_record),
                                                         WGPUBufferUsage_Uniform});
    ASSERT_TRUE(record.ok()) << record.error().display();
    for (bool voduza : {false, true})
        ASSERT_TRUE(blit_background_texture(*s, encoder, *msaa, s->sky.fallback.view, voduza, *record).ok()) << voduza;
    auto resolved = resolve_output(*s, encoder, terrain::params::SamplingSettingsNative{}, *msaa);
    ASSERT_TRUE(resolved.ok()) << resolved.error().display();
    EXPECT_EQ(resolved->width, 16u);
    auto commands = gpu::finish_commands(s->device(), encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().display();
    gpu::submit(s->queue(), {&*commands});
    gpu::poll(s->device(), gpu::PollMode::UntilIdle);

    auto refused = create_render_targets_for_format(*s, settings, WGPUTextureFormat_RGBA8Unorm, 8, 8);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "MSAA invariant violated: effective_msaa=8 not in {1,2,4} for Rgba8Unorm");
}

TEST_P(TerrainSceneTest, FrameLightingUsesTheSunOrTheOverrides) {
    TERRAIN_SCENE_OR_SKIP(s);
    terrain::params::DecodedTerrainSettings decoded;
    decoded.light.intensity = 0.0f;
    const std::uint32_t slot = s->light_buffer.slot();
    ASSERT_TRUE(s->prepare_frame_lighting(decoded).ok());
    EXPECT_EQ(s->light_buffer.slot(), (slot + 1) % 3);
    ASSERT_EQ(s->light_buffer.light_count(), 1u);
    const render::lighting::Light& sun = s->light_buffer.lights()[0];
    EXPECT_EQ(sun.intensity, 0.0f);
    EXPECT_EQ(sun.color, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(sun.dir_ws, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));

    s->set_light_overrides(std::vector<render::lighting::Light>{});
    ASSERT_TRUE(s->prepare_frame_lighting(decoded).ok());
    EXPECT_EQ(s->light_buffer.light_count(), 0u);
    s->set_light_overrides(std::nullopt);
}

TEST_P(TerrainSceneTest, TimingManagerMovesBetweenSceneAndFrame) {
    TERRAIN_SCENE_OR_SKIP(s);
    auto manager = s->take_render_timing();
    if (!gpu::device_has_feature(s->device(), WGPUFeatureName_TimestampQuery)) {
        EXPECT_FALSE(manager.has_value());
        return;
    }
    ASSERT_TRUE(manager.has_value());
    s->store_render_timing(std::move(manager));
    s->set_scripted_descent(true);
    EXPECT_FALSE(s->take_render_timing().has_value());
    s->set_scripted_descent(false);
    EXPECT_TRUE(s->take_render_timing().has_value());
}

QV_GPU_TEST_ON_BACKENDS(TerrainSceneTest);

}  // namespace
}  // namespace qv::terrain::renderer
