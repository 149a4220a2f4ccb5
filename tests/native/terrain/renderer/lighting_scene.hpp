// The shared terrain scene as the lighting-pass tests (shadows, sky, height
// AO, sun visibility) use it, with its shadow atlas shrunk, and the small
// GPU helpers those tests share: an r32float height texture and the
// read-back of an r32float view.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/instance.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/passes/shadow/shadow_setup.hpp"
#include "terrain/renderer/terrain_bench.hpp"

namespace qv::terrain::renderer::testing {

// The binary's shared scene (terrain_bench.hpp) and the shadow state its
// frames keep, so that the lighting tests and the frames never disagree on
// which atlas the scene holds.
struct LightingScene {
    TerrainScene* scene;
    TerrainShadowState& shadows;
};

// Null when the backend has no adapter here or the terrain scene cannot be
// built on it (binding limits); any other failure to build is reported.
// Each call shrinks the scene's shadow atlas back to 64 x 64 and one
// cascade (a frame of another test may have grown it), so that the binary
// holds little GPU memory while these tests run.
inline LightingScene* lighting_scene(gpu::Backend backend) {
    static auto* scenes = new std::map<gpu::Backend, std::unique_ptr<LightingScene>>();
    TerrainScene* scene = shared_terrain_scene(backend);
    if (!scene) return nullptr;
    auto& slot = (*scenes)[backend];
    if (!slot) slot.reset(new LightingScene{scene, scene->shadow.state});
    terrain::params::ShadowSettingsNative small;
    small.technique = "PCF";
    small.resolution = 64;
    small.cascades = 1;
    const Result<void> shrunk = ensure_terrain_shadow_atlas(*scene, scene->shadow.state, small);
    if (!shrunk.ok()) {
        ADD_FAILURE() << "small shadow atlas: " << shrunk.error().message();
        return nullptr;
    }
    return slot.get();
}

class TerrainLightingTest : public ::testing::TestWithParam<gpu::Backend> {
protected:
    LightingScene* lighting() { return lighting_scene(GetParam()); }
};

#define LIGHTING_SCENE_OR_SKIP(name)                                                                    \
    ::qv::terrain::renderer::testing::LightingScene* name = lighting();                                \
    if (!name) GTEST_SKIP() << "no terrain scene on " << gpu::display_name(GetParam()) << " here"

#define QV_LIGHTING_TEST_ON_BACKENDS(Suite)                                                        \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                                      \
                             ::testing::Values(::qv::gpu::Backend::Vulkan, ::qv::gpu::Backend::Gl), \
                             [](const auto& info) { return std::string(display_name(info.param)); })

// An r32float texture of `values` (row-major, width x height) with its view.
inline ViewedTexture height_texture(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                                    std::uint32_t height, const std::vector<float>& values) {
    gpu::TextureSpec spec = gpu::texture_2d("test heights", width, height, WGPUTextureFormat_R32Float,
                                            WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    auto texture = gpu::resources::tracked_create_texture(device, spec);
    EXPECT_TRUE(texture.ok());
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    gpu::write_texture(queue, {.texture = texture->texture()}, bytes,
                       {.bytes_per_row = width * 4, .rows_per_image = height}, spec.size);
    gpu::TextureView view = texture->create_view();
    return {std::make_shared<const gpu::resources::TrackedTexture>(std::move(*texture)), std::move(view)};
}

// Finishes the encoder and submits it.
inline void submit_encoder(const gpu::Device& device, const gpu::Queue& queue, const gpu::CommandEncoder& encoder) {
    auto commands = gpu::finish_commands(device, encoder);
    ASSERT_TRUE(commands.ok());
    gpu::submit(queue, {&*commands});
}

// Reads a float view (textures without COPY_SRC) through a copying kernel:
// four values per texel, row-major.
inline std::vector<float> read_rgba_view(const gpu::Device& device, const gpu::Queue& queue,
                                         const gpu::TextureView& view, std::uint32_t width, std::uint32_t height) {
    constexpr const char* kCopy = R"(
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var<storage, read_write> dst: array<vec4<f32>>;
@compute @workgroup_size(1) fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let w = textureDimensions(src).x;
    dst[id.y * w + id.x] = textureLoad(src, vec2<i32>(id.xy), 0);
}
)";
    const std::uint64_t bytes = std::uint64_t{width} * height * 16;
    auto layout = gpu::create_bind_group_layout(
        device, "texel read layout",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat,
                                   WGPUTextureViewDimension_2D),
         gpu::buffer_layout_entry(1, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage)});
    EXPECT_TRUE(layout.ok());
    auto pipeline_layout = gpu::create_pipeline_layout(device, "texel read", {&*layout});
    auto module = gpu::create_shader_module(device, "texel read", kCopy);
    EXPECT_TRUE(module.ok());
    auto pipeline = gpu::create_compute_pipeline(device, {"texel read", std::move(*pipeline_layout), {*module, "main"}});
    EXPECT_TRUE(pipeline.ok());
    auto copy = gpu::create_buffer(device, gpu::storage_buffer("texel copy", bytes, WGPUBufferUsage_CopySrc));
    auto group = gpu::create_bind_group(device, "texel read", *layout, {gpu::view_entry(0, view), gpu::buffer_entry(1, *copy)});
    EXPECT_TRUE(group.ok());
    auto readback = gpu::create_buffer(device, gpu::readback_buffer("texel readback", bytes));
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "texel read");
    {
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "texel read");
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, *group);
        pass.dispatch(width, height);
    }
    gpu::copy_buffer_to_buffer(encoder, *copy, 0, *readback, 0, bytes);
    submit_encoder(device, queue, encoder);
    auto mapped = gpu::map_read(device, *readback, 0, bytes);
    EXPECT_TRUE(mapped.ok());
    std::vector<float> out(std::size_t{width} * height * 4);
    if (mapped) std::memcpy(out.data(), mapped->data(), bytes);
    return out;
}

// Reads an r32float view (textures without COPY_SRC): one value per texel.
inline std::vector<float> read_r32_view(const gpu::Device& device, const gpu::Queue& queue, const gpu::TextureView& view,
                                        std::uint32_t width, std::uint32_t height) {
    const std::vector<float> texels = read_rgba_view(device, queue, view, width, height);
    std::vector<float> out(texels.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = texels[i * 4];
    return out;
}

}  // namespace qv::terrain::renderer::testing
