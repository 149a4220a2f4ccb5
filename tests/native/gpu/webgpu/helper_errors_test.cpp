// What the helper layer refuses comes back as an error value: descriptions it can
// judge itself as InvalidArgument before any GPU call, what the device
// refuses as a Render error carrying the device's text, never as an invalid
// object (the fixture fails a test that leaves an uncaptured error behind).
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/queries.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/textures.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

constexpr std::string_view kTinyKernel = R"(
@group(0) @binding(0) var<storage, read_write> cells: array<u32>;

@compute @workgroup_size(1)
fn main() {
    cells[0] = 1u;
}
)";

using HelperErrorsTest = GpuTest;

TEST_P(HelperErrorsTest, SpecsTheLayerCanJudgeAreRefusedBeforeTheDevice) {
    struct Case {
        const char* what;
        Result<void> outcome;
    };
    auto as_void = [](auto result) -> Result<void> {
        if (result.ok()) return {};
        return unexpected(std::move(result).error());
    };
    TextureSpec three_samples = texture_2d("three samples", 4, 4, WGPUTextureFormat_RGBA8Unorm,
                                           WGPUTextureUsage_RenderAttachment);
    three_samples.samples = 3;
    TextureSpec too_many_levels = texture_2d("too many levels", 4, 4, WGPUTextureFormat_RGBA8Unorm,
                                             WGPUTextureUsage_TextureBinding);
    too_many_levels.mip_levels = 4;
    SamplerSpec anisotropic_nearest = clamped_sampler("anisotropic nearest", WGPUFilterMode_Nearest);
    anisotropic_nearest.max_anisotropy = 4;
    RenderPipelineSpec targets_without_fragment;
    targets_without_fragment.label = "targets without fragment";
    auto module = create_shader_module(device(), "tiny kernel", kTinyKernel);
    ASSERT_TRUE(module.ok()) << module.error().display();
    targets_without_fragment.vertex = {*module, "main"};
    targets_without_fragment.targets = {{.format = WGPUTextureFormat_RGBA8Unorm}};

    Case cases[] = {
        {"a zero-sized texture",
         as_void(create_texture(device(), texture_2d("empty", 0, 4, WGPUTextureFormat_RGBA8Unorm,
                                                     WGPUTextureUsage_TextureBinding)))},
        {"three samples", as_void(create_texture(device(), three_samples))},
        {"more levels than the chain", as_void(create_texture(device(), too_many_levels))},
        {"a mapped buffer used as storage",
         as_void(create_buffer(device(), BufferSpec{"mapped storage", 64,
                                                    WGPUBufferUsage_MapRead | WGPUBufferUsage_Storage}))},
        {"anisotropy without linear filtering", as_void(create_sampler(device(), anisotropic_nearest))},
        {"colour targets without a fragment stage",
         as_void(create_render_pipeline(device(), targets_without_fragment))},
        {"an unlabelled compute pipeline", as_void(create_compute_pipeline(device(), {"", {}, {*module, "main"}}))},
        {"an empty query set", as_void(create_query_set(device(), {.label = "no queries", .count = 0}))},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.outcome.ok()) << c.what;
        EXPECT_EQ(c.outcome.error().kind(), ErrorKind::InvalidArgument) << c.what << ": " << c.outcome.error().message();
    }
}

TEST_P(HelperErrorsTest, WhatTheDeviceRefusesIsARenderErrorWithItsText) {
    auto module = create_shader_module(device(), "tiny kernel", kTinyKernel);
    ASSERT_TRUE(module.ok()) << module.error().display();
    auto pipeline = create_compute_pipeline(device(), {"missing entry", {}, {*module, "missing"}});
    ASSERT_FALSE(pipeline.ok());
    EXPECT_EQ(pipeline.error().kind(), ErrorKind::Render);
    EXPECT_EQ(pipeline.error().message().rfind("creating compute pipeline 'missing entry' failed: ", 0), 0u)
        << pipeline.error().message();

    auto limits = device_limits(device());
    ASSERT_TRUE(limits.ok());
    auto huge = create_texture(device(), texture_2d("beyond the limit", limits->max_texture_dimension_2d + 1, 1,
                                                    WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_TextureBinding));
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().kind(), ErrorKind::Render);
    EXPECT_EQ(huge.error().message().rfind("creating texture 'beyond the limit' failed: ", 0), 0u)
        << huge.error().message();

    // A uniform buffer where the layout wants storage.
    auto good = create_compute_pipeline(device(), {"tiny kernel", {}, {*module, "main"}});
    ASSERT_TRUE(good.ok()) << good.error().display();
    auto uniform = create_buffer(device(), uniform_buffer("not storage", 16));
    ASSERT_TRUE(uniform.ok()) << uniform.error().display();
    auto group = create_bind_group(device(), "wrong usage", bind_group_layout_of(*good, 0), {buffer_entry(0, *uniform)});
    ASSERT_FALSE(group.ok());
    EXPECT_EQ(group.error().kind(), ErrorKind::Render);
    EXPECT_EQ(group.error().message().rfind("creating bind group 'wrong usage' failed: ", 0), 0u)
        << group.error().message();
}

QV_GPU_TEST_ON_BACKENDS(HelperErrorsTest);

}  // namespace
}  // namespace qv::gpu::testing
