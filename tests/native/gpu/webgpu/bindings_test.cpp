// A fragment shader reading a uniform buffer, a sampled texture and a sampler
// bound together in one bind group.
#include "gpu/webgpu/texture_readback.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

// No vertex buffer is needed: the three corners form one triangle that reaches past clip space and
// so covers every pixel. In the fragment stage `position.xy` is the pixel centre, 0.5 to 3.5 on
// this 4x4 target, so dividing by 4 gives texture coordinates from 0.125 to 0.875. The 4.0 has to
// follow the target's size. Both framebuffer and texture rows run downwards, so nothing is
// flipped: pixel (2, 0) samples at (0.625, 0.125), the green texel.
constexpr std::string_view kTintedImage = R"(
@group(0) @binding(0) var<uniform> tint: vec4<f32>;
@group(0) @binding(1) var image: texture_2d<f32>;
@group(0) @binding(2) var image_sampler: sampler;

@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    var corners = array<vec2<f32>, 3>(vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    return vec4(corners[i], 0.0, 1.0);
}

@fragment
fn fs(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    return textureSample(image, image_sampler, position.xy / 4.0) * tint;
}
)";

using BindingsTest = GpuTest;

TEST_P(BindingsTest, FragmentShaderSamplesATextureTintedByAUniform) {
    // 2x2 image stretched over a 4x4 target: each texel fills one quadrant.
    const std::uint8_t image_texels[16] = {200, 0, 0, 255, 0, 200, 0, 255,  //
                                           0, 0, 200, 255, 200, 200, 200, 255};
    // The factors turn 200 into whole bytes, so the results can be compared exactly. Each colour
    // channel has its own factor, which would expose swapped channels.
    const float tint[4] = {0.5f, 1.0f, 0.25f, 1.0f};

    Texture image = make_texture(2, 2, WGPUTextureFormat_RGBA8Unorm,
                                 WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    destination.texture = image.get();
    WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
    // Two texels of 4 bytes per row. Queue writes are free of the 256-byte row alignment that
    // buffer-to-texture copies demand.
    layout.bytesPerRow = 8;
    layout.rowsPerImage = 2;
    const WGPUExtent3D image_size{2, 2, 1};
    a().wgpuQueueWriteTexture(queue().get(), &destination, image_texels, sizeof image_texels, &layout, &image_size);
    TextureView image_view = make_view(image);
    Buffer uniform = make_buffer(sizeof tint, WGPUBufferUsage_Uniform, tint);

    // Linear filtering would mix neighbouring texels: pixel 1 samples at 0.375, off its texel's
    // centre at 0.25, and the exact comparison below would fail.
    WGPUSamplerDescriptor sampler_desc = WGPU_SAMPLER_DESCRIPTOR_INIT;
    sampler_desc.magFilter = WGPUFilterMode_Nearest;
    sampler_desc.minFilter = WGPUFilterMode_Nearest;
    Sampler sampler(a().wgpuDeviceCreateSampler(device().get(), &sampler_desc));

    ShaderModule shader = make_shader(kTintedImage);
    RenderPipeline pipeline = make_render_pipeline(shader, WGPUTextureFormat_RGBA8Unorm);
    // The layout comes from the pipeline itself, so the group built on it fits group 0 of the
    // shader.
    BindGroupLayout group_layout(a().wgpuRenderPipelineGetBindGroupLayout(pipeline.get(), 0));
    WGPUBindGroupEntry entries[3] = {WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT,
                                     WGPU_BIND_GROUP_ENTRY_INIT};
    // Each entry sets just the one resource its WGSL binding declares; the initializer leaves the
    // other handles null. Binding numbers, not array positions, tie an entry to the shader.
    entries[0].binding = 0;
    entries[0].buffer = uniform.get();
    entries[0].size = sizeof tint;
    entries[1].binding = 1;
    entries[1].textureView = image_view.get();
    entries[2].binding = 2;
    entries[2].sampler = sampler.get();
    WGPUBindGroupDescriptor group_desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    group_desc.layout = group_layout.get();
    group_desc.entryCount = 3;
    group_desc.entries = entries;
    BindGroup group(a().wgpuDeviceCreateBindGroup(device().get(), &group_desc));

    // RenderAttachment lets the pass draw into it, CopySrc lets its pixels be copied out
    // afterwards.
    Texture target = make_texture(4, 4, WGPUTextureFormat_RGBA8Unorm,
                                  WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    TextureView target_view = make_view(target);
    run_commands([&](const CommandEncoder& encoder) {
        render_pass(encoder, target_view, {0, 0, 0, 0}, nullptr, [&](RenderPass& pass) {
            pass.set_pipeline(pipeline);
            pass.set_bind_group(0, group);
            pass.draw(3, 1, 0, 0);
        });
    });
    auto pixels = read_texture(device(), queue(), target, 4);
    ASSERT_TRUE(pixels.ok()) << pixels.error().display();

    // Texel * tint: 200 * 0.5 = 100, 200 * 0.25 = 50.
    const std::vector<std::vector<std::uint8_t>> quadrant{
        {100, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 50, 255}, {100, 200, 50, 255}};
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            // Rows are read as tightly packed, 4 pixels of 4 bytes: pixel (1, 2) starts at byte (2
            // * 4 + 1) * 4 = 36.
            const auto at = pixels->begin() + (y * 4 + x) * 4;
            // Integer division maps pixels to quadrants: pixel (3, 1) gives 0 * 2 + 1 = 1, the
            // green one.
            EXPECT_EQ(std::vector<std::uint8_t>(at, at + 4), quadrant[(y / 2) * 2 + x / 2])
                << "pixel " << x << "," << y;
        }
}

QV_GPU_TEST_ON_BACKENDS(BindingsTest);

}  // namespace
}  // namespace qv::gpu::testing
