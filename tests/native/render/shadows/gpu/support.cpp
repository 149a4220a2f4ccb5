/*
 * Moves known values between host memory and GPU textures or buffers, so that a shadow test can
 * choose its input texels and check its output numerically. Colour and R32Float data go in through
 * queue writes, while depth is drawn, because WebGPU does not allow a Depth32Float texture to be
 * filled by a copy. Results come back in two steps: run_commands records a copy into a mappable
 * staging buffer, and the buffer is mapped only after that call returns.
 */
#include "support.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"

namespace qv::render::shadows::testing {

// The one size serves as both width and height, which lets the helpers below read only the width
// of a texture and use it for the rows too.
gpu::resources::TrackedTexture ShadowGpuTest::make_array(std::uint32_t size, std::uint32_t layers, WGPUTextureFormat format,
                                                    WGPUTextureUsage usage) {
    return gpu::resources::tracked_create_texture(device(),
                                             gpu::texture_2d_array("shadow test array", size, size, layers, format, usage))
        .value();
}

// Uploads the depths to a float texture, then draws one full-screen triangle per layer whose
// fragment shader writes the matching texel as its depth. The ASSERT macros leave only this
// function, so a caller carries on after a failed fill.
void ShadowGpuTest::fill_depth(const gpu::resources::TrackedTexture& depth, const std::vector<float>& depths) {
    const std::uint32_t size = depth.size().width;
    const std::uint32_t layers = depth.size().depth_or_layers;
    // The depth at column x, row y of a layer is depths[(layer * size + y) * size + x]; a 4 x 4
    // array of 2 layers takes exactly 32 values.
    ASSERT_EQ(depths.size(), static_cast<std::size_t>(size) * size * layers);
    // The depths travel through an R32Float array read with texel loads, which
    // every backend offers to fragment shaders.
    gpu::resources::TrackedTexture source =
        make_array(size, layers, WGPUTextureFormat_R32Float, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    // Offset, bytes per row, rows per layer. Queue writes accept tightly packed rows, so size * 4
    // needs no rounding up to 256 as a buffer copy would.
    gpu::write_texture(queue(), {.texture = source.texture()}, gpu::bytes_of(std::span<const float>(depths)),
                       {0, size * 4, size}, {size, size, layers});

    // Vertices 0, 1 and 2 land on (-1, -1), (3, -1) and (-1, 3), one triangle that covers the
    // whole viewport. Fragment positions are pixel centres, so (2.5, 0.5) truncates to texel (2,
    // 0), with row 0 at the top.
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
    gpu::RenderPipelineSpec spec;
    spec.label = "shadow test depth fill";
    spec.vertex = {module, "vs"};
    spec.fragment = gpu::ShaderStage{module, "fs"};
    // Always lets each fragment through, so the result does not depend on what the attachment held
    // or was cleared to.
    spec.depth_stencil = gpu::DepthStencilState{.format = WGPUTextureFormat_Depth32Float,
                                                .depth_compare = WGPUCompareFunction_Always};
    auto pipeline = gpu::create_render_pipeline(device(), spec);
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();
    auto group = gpu::create_bind_group(device(), "shadow test depths", gpu::bind_group_layout_of(*pipeline, 0),
                                        {gpu::view_entry(0, source.create_view())});
    ASSERT_TRUE(group.ok()) << group.error().display();

    run_commands([&](const gpu::CommandEncoder& encoder) {
        // A depth attachment must be a view of a single layer, hence one view and one pass for
        // each.
        for (std::uint32_t layer = 0; layer < layers; ++layer) {
            auto view = depth.create_view(gpu::view_2d("shadow test depth layer", layer));
            ASSERT_TRUE(view.ok()) << view.error().display();
            gpu::RenderPass pass = gpu::begin_render_pass(
                encoder, {.label = "shadow test depth fill", .depth = gpu::DepthAttachment{.view = *view}});
            pass.set_pipeline(*pipeline);
            pass.set_bind_group(0, *group);
            // One instance, starting at number `layer`: instance_index includes the first
            // instance, so the shader learns its source layer without a uniform buffer.
            pass.draw(3, 1, 0, layer);
        }
    });
}

void ShadowGpuTest::write_rgba16f(const gpu::resources::TrackedTexture& texture, const std::vector<float>& rgba) {
    const std::uint32_t size = texture.size().width;
    const std::uint32_t layers = texture.size().depth_or_layers;
    ASSERT_EQ(rgba.size(), static_cast<std::size_t>(size) * size * layers * 4);
    std::vector<std::uint16_t> halves(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); ++i) halves[i] = float_to_half(rgba[i]);
    // Four halves of two bytes make 8 bytes per texel.
    gpu::write_texture(queue(), {.texture = texture.texture()}, gpu::bytes_of(std::span<const std::uint16_t>(halves)),
                       {0, size * 8, size}, {size, size, layers});
}

std::vector<float> ShadowGpuTest::read_rgba16f_layer(const gpu::resources::TrackedTexture& texture, std::uint32_t layer) {
    const std::uint32_t size = texture.size().width;
    // A texture-to-buffer copy needs rows that are a multiple of 256 bytes. At size 4 the texels
    // fill 32 bytes and the row still takes 256.
    const std::uint64_t row = gpu::padded_bytes_per_row(size, 8);
    gpu::Buffer buffer = make_buffer(row * size, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
    run_commands([&](const gpu::CommandEncoder& encoder) {
        // For a 2D array the z of the copy origin selects the layer.
        gpu::copy_texture_to_buffer(encoder, {.texture = texture.texture(), .z = layer},
                                    {buffer, {0, static_cast<std::uint32_t>(row), size}}, {size, size, 1});
    });
    auto padded = gpu::map_read(device(), buffer, 0, row * size);
    // ASSERT macros need a void function, so a failure is recorded with EXPECT and an empty vector
    // is returned.
    EXPECT_TRUE(padded.ok()) << padded.error().display();
    if (!padded.ok()) return {};
    auto tight = gpu::tight_rows_from_padded(*padded, size, size, 8);
    EXPECT_TRUE(tight.ok());
    std::vector<float> out;
    // Each half is put together low byte first: 0x00, 0x3C becomes 0x3C00, which is 1.0.
    for (std::size_t i = 0; i + 1 < tight->size(); i += 2)
        out.push_back(foundation::util::half_to_float(static_cast<std::uint16_t>((*tight)[i] | (*tight)[i + 1] << 8)));
    return out;
}

// Goes through a staging buffer because WebGPU lets MapRead be combined only with CopyDst, never
// with Storage. The source needs CopySrc usage, and size must be a multiple of 4 for the copy.
std::vector<std::uint8_t> ShadowGpuTest::read_buffer(const gpu::Buffer& buffer, std::uint64_t size) {
    gpu::Buffer staging = make_buffer(size, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
    run_commands([&](const gpu::CommandEncoder& encoder) {
        gpu::copy_buffer_to_buffer(encoder, buffer, 0, staging, 0, size);
    });
    auto bytes = gpu::map_read(device(), staging, 0, size);
    EXPECT_TRUE(bytes.ok()) << bytes.error().display();
    return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
}

gpu::ComputePipeline ShadowGpuTest::make_compute_pipeline(const gpu::ShaderModule& module, std::string_view entry) {
    auto pipeline =
        gpu::create_compute_pipeline(device(), {.label = "shadow test compute", .compute = {module, std::string(entry)}});
    EXPECT_TRUE(pipeline.ok()) << pipeline.error().display();
    // After a recorded failure the caller receives a default-constructed pipeline.
    return pipeline.ok() ? std::move(*pipeline) : gpu::ComputePipeline();
}

}  // namespace qv::render::shadows::testing
