#include "support.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "gpu/sync.hpp"
#include "gpu/texture_readback.hpp"
#include "gpu/wgpu_strings.hpp"

namespace qv::shadows::testing {

std::uint16_t float_to_half(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude >= 0x7f800000u) return static_cast<std::uint16_t>(sign | 0x7c00u | (magnitude > 0x7f800000u ? 0x200u : 0u));
    if (magnitude >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u);  // rounds past the largest half
    if (magnitude < 0x38800000u) {
        // Subnormal half: scale into the integer range and round to even.
        const float scaled = std::fabs(value) * 16777216.0f;  // 2^24
        return static_cast<std::uint16_t>(sign | static_cast<std::uint32_t>(std::nearbyint(scaled)));
    }
    const std::uint32_t rounded = magnitude + 0xfffu + ((magnitude >> 13) & 1u);
    return static_cast<std::uint16_t>(sign | ((rounded - 0x38000000u) >> 13));
}

float half_to_float(std::uint16_t half) {
    const std::uint32_t sign = (half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    const std::uint32_t mantissa = half & 0x3ffu;
    float value;
    if (exponent == 0) {
        value = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        value = mantissa ? NAN : INFINITY;
    } else {
        value = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
    }
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    bits |= sign;
    std::memcpy(&value, &bits, 4);
    return value;
}

resources::TrackedTexture ShadowGpuTest::make_array(std::uint32_t size, std::uint32_t layers, WGPUTextureFormat format,
                                                    WGPUTextureUsage usage) {
    WGPUTextureDescriptor descriptor = WGPU_TEXTURE_DESCRIPTOR_INIT;
    descriptor.label = gpu::to_wgpu("shadow test array");
    descriptor.size = {size, size, layers};
    descriptor.format = format;
    descriptor.usage = usage;
    return resources::tracked_create_texture(device(), descriptor);
}

void ShadowGpuTest::fill_depth(const resources::TrackedTexture& depth, const std::vector<float>& depths) {
    const std::uint32_t size = depth.size().width;
    const std::uint32_t layers = depth.size().depthOrArrayLayers;
    ASSERT_EQ(depths.size(), static_cast<std::size_t>(size) * size * layers);
    // The depths travel through an R32Float array read with texel loads, which
    // every backend offers to fragment shaders.
    resources::TrackedTexture source =
        make_array(size, layers, WGPUTextureFormat_R32Float, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    destination.texture = source.texture().get();
    WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
    layout.bytesPerRow = size * 4;
    layout.rowsPerImage = size;
    const WGPUExtent3D extent{size, size, layers};
    a().wgpuQueueWriteTexture(queue().get(), &destination, depths.data(), depths.size() * 4, &layout, &extent);

    const std::string wgsl = R"(
@group(0) @binding(0) var depths: texture_2d_array<f32>;
struct Out {
    @builtin(position) position: vec4<f32>,
    @location(0) @interpolate(flat) layer: u32,
}
@vertex
fn vs(@builtin(vertex_index) v: u32, @builtin(instance_index) layer: u32) -> Out {
    let x = f32((v << 1u) & 2u) * 2.0 - 1.0;
    let y = f32(v & 2u) * 2.0 - 1.0;
    return Out(vec4<f32>(x, y, 0.0, 1.0), layer);
}
@fragment
fn fs(in: Out) -> @builtin(frag_depth) f32 {
    return textureLoad(depths, vec2<i32>(in.position.xy), i32(in.layer), 0).x;
}
)";
    gpu::ShaderModule module = make_shader(wgsl);
    WGPUFragmentState fragment = WGPU_FRAGMENT_STATE_INIT;
    fragment.module = module.get();
    fragment.entryPoint = gpu::to_wgpu("fs");
    WGPUDepthStencilState depth_state = WGPU_DEPTH_STENCIL_STATE_INIT;
    depth_state.format = WGPUTextureFormat_Depth32Float;
    depth_state.depthWriteEnabled = WGPUOptionalBool_True;
    depth_state.depthCompare = WGPUCompareFunction_Always;
    WGPURenderPipelineDescriptor desc = WGPU_RENDER_PIPELINE_DESCRIPTOR_INIT;
    desc.label = gpu::to_wgpu("shadow test depth fill");
    desc.vertex.module = module.get();
    desc.vertex.entryPoint = gpu::to_wgpu("vs");
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    desc.fragment = &fragment;
    desc.depthStencil = &depth_state;
    gpu::RenderPipeline pipeline(a().wgpuDeviceCreateRenderPipeline(device().get(), &desc));
    gpu::BindGroupLayout bind_layout(a().wgpuRenderPipelineGetBindGroupLayout(pipeline.get(), 0));
    gpu::TextureView source_view = source.create_view();
    WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
    entry.binding = 0;
    entry.textureView = source_view.get();
    WGPUBindGroupDescriptor group_desc = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
    group_desc.layout = bind_layout.get();
    group_desc.entryCount = 1;
    group_desc.entries = &entry;
    gpu::BindGroup group(a().wgpuDeviceCreateBindGroup(device().get(), &group_desc));

    run_commands([&](const gpu::CommandEncoder& encoder) {
        for (std::uint32_t layer = 0; layer < layers; ++layer) {
            WGPUTextureViewDescriptor view_desc = WGPU_TEXTURE_VIEW_DESCRIPTOR_INIT;
            view_desc.dimension = WGPUTextureViewDimension_2D;
            view_desc.baseArrayLayer = layer;
            view_desc.arrayLayerCount = 1;
            view_desc.mipLevelCount = 1;
            gpu::TextureView view(a().wgpuTextureCreateView(depth.texture().get(), &view_desc));
            WGPURenderPassDepthStencilAttachment attachment = WGPU_RENDER_PASS_DEPTH_STENCIL_ATTACHMENT_INIT;
            attachment.view = view.get();
            attachment.depthLoadOp = WGPULoadOp_Clear;
            attachment.depthStoreOp = WGPUStoreOp_Store;
            attachment.depthClearValue = 1.0f;
            WGPURenderPassDescriptor pass_desc = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
            pass_desc.depthStencilAttachment = &attachment;
            gpu::RenderPassEncoder pass(a().wgpuCommandEncoderBeginRenderPass(encoder.get(), &pass_desc));
            a().wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
            a().wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
            a().wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, layer);
            a().wgpuRenderPassEncoderEnd(pass.get());
        }
    });
}

void ShadowGpuTest::write_rgba16f(const resources::TrackedTexture& texture, const std::vector<float>& rgba) {
    const std::uint32_t size = texture.size().width;
    const std::uint32_t layers = texture.size().depthOrArrayLayers;
    ASSERT_EQ(rgba.size(), static_cast<std::size_t>(size) * size * layers * 4);
    std::vector<std::uint16_t> halves(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); ++i) halves[i] = float_to_half(rgba[i]);
    WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    destination.texture = texture.texture().get();
    WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
    layout.bytesPerRow = size * 8;
    layout.rowsPerImage = size;
    const WGPUExtent3D extent{size, size, layers};
    a().wgpuQueueWriteTexture(queue().get(), &destination, halves.data(), halves.size() * 2, &layout, &extent);
}

std::vector<float> ShadowGpuTest::read_rgba16f_layer(const resources::TrackedTexture& texture, std::uint32_t layer) {
    const std::uint32_t size = texture.size().width;
    const std::uint64_t row = gpu::padded_bytes_per_row(size, 8);
    gpu::Buffer buffer = make_buffer(row * size, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
    run_commands([&](const gpu::CommandEncoder& encoder) {
        WGPUTexelCopyTextureInfo source = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
        source.texture = texture.texture().get();
        source.origin = {0, 0, layer};
        WGPUTexelCopyBufferInfo target = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
        target.buffer = buffer.get();
        target.layout.bytesPerRow = static_cast<std::uint32_t>(row);
        target.layout.rowsPerImage = size;
        const WGPUExtent3D extent{size, size, 1};
        a().wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &target, &extent);
    });
    auto padded = gpu::map_read(device(), buffer, 0, row * size);
    EXPECT_TRUE(padded.ok()) << padded.error().display();
    if (!padded.ok()) return {};
    auto tight = gpu::tight_rows_from_padded(*padded, size, size, 8);
    EXPECT_TRUE(tight.ok());
    std::vector<float> out;
    for (std::size_t i = 0; i + 1 < tight->size(); i += 2)
        out.push_back(half_to_float(static_cast<std::uint16_t>((*tight)[i] | (*tight)[i + 1] << 8)));
    return out;
}

std::vector<std::uint8_t> ShadowGpuTest::read_buffer(const gpu::Buffer& buffer, std::uint64_t size) {
    gpu::Buffer staging = make_buffer(size, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
    run_commands([&](const gpu::CommandEncoder& encoder) {
        a().wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), buffer.get(), 0, staging.get(), 0, size);
    });
    auto bytes = gpu::map_read(device(), staging, 0, size);
    EXPECT_TRUE(bytes.ok()) << bytes.error().display();
    return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
}

gpu::ComputePipeline ShadowGpuTest::make_compute_pipeline(const gpu::ShaderModule& module, std::string_view entry) {
    WGPUComputePipelineDescriptor desc = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
    desc.label = gpu::to_wgpu("shadow test compute");
    desc.compute.module = module.get();
    desc.compute.entryPoint = gpu::to_wgpu(entry);
    return gpu::ComputePipeline(a().wgpuDeviceCreateComputePipeline(device().get(), &desc));
}

}  // namespace qv::shadows::testing
