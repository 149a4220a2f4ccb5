// Reading GPU height streaming state back in tests: the mosaic's and the
// regional overview's textures cannot be copied out, and the page table
// buffer is storage only, so all are read through small compute shaders
// into a mappable buffer.
#pragma once

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/height_streaming/gpu/height_mosaic.hpp"
#include "gpu/resources/tracked.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::terrain::height_streaming {

constexpr std::string_view kMosaicProbe = R"(
@group(0) @binding(0) var heights: texture_2d<f32>;
@group(0) @binding(1) var coverage: texture_2d<f32>;
@group(0) @binding(2) var<storage, read_write> texels: array<vec2<f32>>;

@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let width = textureDimensions(heights).x;
    let at = vec2<i32>(i32(id.x), i32(id.y));
    texels[id.y * width + id.x] = vec2<f32>(textureLoad(heights, at, 0).r, textureLoad(coverage, at, 0).r);
}
)";

constexpr std::string_view kWordProbe = R"(
@group(0) @binding(0) var<storage, read> source: array<u32>;
@group(0) @binding(1) var<storage, read_write> copied: array<u32>;

@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    copied[id.x] = source[id.x];
}
)";

constexpr std::string_view kR32Probe = R"(
@group(0) @binding(0) var heights: texture_2d<f32>;
@group(0) @binding(1) var<storage, read_write> texels: array<f32>;

@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let width = textureDimensions(heights).x;
    texels[id.y * width + id.x] = textureLoad(heights, vec2<i32>(i32(id.x), i32(id.y)), 0).r;
}
)";

class MosaicProbeTest : public gpu::testing::GpuTest {
protected:
    // Every texel of the mosaic as (height, coverage), row by row.
    std::vector<std::pair<float, float>> read_texels(const HeightMosaic& mosaic) {
        const std::uint32_t width = mosaic.state().width();
        const std::uint32_t height = mosaic.state().height();
        auto layout = gpu::create_bind_group_layout(
            device(), "mosaic probe",
            {gpu::texture_layout_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat,
                                       WGPUTextureViewDimension_2D),
             gpu::texture_layout_entry(1, WGPUShaderStage_Compute, WGPUTextureSampleType_Float,
                                       WGPUTextureViewDimension_2D),
             gpu::buffer_layout_entry(2, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage)});
        EXPECT_TRUE(layout.ok());
        auto pipeline_layout = gpu::create_pipeline_layout(device(), "mosaic probe", {&*layout});
        EXPECT_TRUE(pipeline_layout.ok());
        auto pipeline = gpu::create_compute_pipeline(
            device(), {.label = "mosaic probe", .layout = *pipeline_layout, .compute = {make_shader(kMosaicProbe), "main"}});
        EXPECT_TRUE(pipeline.ok()) << pipeline.error().display();
        const std::uint64_t bytes = std::uint64_t{width} * height * 8;
        gpu::Buffer output = make_buffer(bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        gpu::Buffer readback = make_buffer(bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
        auto group = gpu::create_bind_group(device(), "mosaic probe", *layout,
                                            {gpu::view_entry(0, mosaic.height_view()),
                                             gpu::view_entry(1, mosaic.coverage_view()), gpu::buffer_entry(2, output)});
        EXPECT_TRUE(group.ok()) << group.error().display();
        run_commands([&](const gpu::CommandEncoder& encoder) {
            {
                gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "mosaic probe");
                pass.set_pipeline(*pipeline);
                pass.set_bind_group(0, *group);
                pass.dispatch(width, height);
            }
            gpu::copy_buffer_to_buffer(encoder, output, 0, readback, 0, bytes);
        });
        auto read = gpu::map_read(device(), readback, 0, bytes);
        EXPECT_TRUE(read.ok());
        std::vector<std::pair<float, float>> texels(std::size_t{width} * height);
        if (read.ok()) std::memcpy(texels.data(), read->data(), bytes);
        return texels;
    }

    // Every texel of a single-channel float texture, row by row.
    std::vector<float> read_r32_texture(const gpu::resources::TrackedTexture& texture) {
        const std::uint32_t width = texture.size().width, height = texture.size().height;
        auto layout = gpu::create_bind_group_layout(
            device(), "r32 probe",
            {gpu::texture_layout_entry(0, WGPUShaderStage_Compute, WGPUTextureSampleType_UnfilterableFloat,
                                       WGPUTextureViewDimension_2D),
             gpu::buffer_layout_entry(1, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage)});
        EXPECT_TRUE(layout.ok());
        auto pipeline_layout = gpu::create_pipeline_layout(device(), "r32 probe", {&*layout});
        auto pipeline = gpu::create_compute_pipeline(
            device(),
            {.label = "r32 probe", .layout = *pipeline_layout, .compute = {make_shader(kR32Probe), "main"}});
        EXPECT_TRUE(pipeline.ok());
        const std::uint64_t bytes = std::uint64_t{width} * height * 4;
        gpu::Buffer output = make_buffer(bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        gpu::Buffer readback = make_buffer(bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
        const gpu::TextureView view = texture.create_view();
        auto group = gpu::create_bind_group(device(), "r32 probe", *layout,
                                            {gpu::view_entry(0, view), gpu::buffer_entry(1, output)});
        EXPECT_TRUE(group.ok());
        run_commands([&](const gpu::CommandEncoder& encoder) {
            {
                gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "r32 probe");
                pass.set_pipeline(*pipeline);
                pass.set_bind_group(0, *group);
                pass.dispatch(width, height);
            }
            gpu::copy_buffer_to_buffer(encoder, output, 0, readback, 0, bytes);
        });
        auto raw = gpu::map_read(device(), readback, 0, bytes);
        EXPECT_TRUE(raw.ok());
        std::vector<float> values(width * height);
        if (raw.ok()) std::memcpy(values.data(), raw->data(), bytes);
        return values;
    }

    // The first `bytes` bytes (a multiple of 4) of a storage buffer.
    std::vector<std::uint8_t> read_storage(const gpu::Buffer& source, std::uint64_t bytes) {
        auto layout = gpu::create_bind_group_layout(
            device(), "word probe",
            {gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_ReadOnlyStorage),
             gpu::buffer_layout_entry(1, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage)});
        EXPECT_TRUE(layout.ok());
        auto pipeline_layout = gpu::create_pipeline_layout(device(), "word probe", {&*layout});
        EXPECT_TRUE(pipeline_layout.ok());
        auto pipeline = gpu::create_compute_pipeline(
            device(), {.label = "word probe", .layout = *pipeline_layout, .compute = {make_shader(kWordProbe), "main"}});
        EXPECT_TRUE(pipeline.ok()) << pipeline.error().display();
        gpu::Buffer output = make_buffer(bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        gpu::Buffer readback = make_buffer(bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
        auto group = gpu::create_bind_group(device(), "word probe", *layout,
                                            {gpu::buffer_entry(0, source), gpu::buffer_entry(1, output)});
        EXPECT_TRUE(group.ok()) << group.error().display();
        run_commands([&](const gpu::CommandEncoder& encoder) {
            {
                gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "word probe");
                pass.set_pipeline(*pipeline);
                pass.set_bind_group(0, *group);
                pass.dispatch(static_cast<std::uint32_t>(bytes / 4), 1);
            }
            gpu::copy_buffer_to_buffer(encoder, output, 0, readback, 0, bytes);
        });
        auto read = gpu::map_read(device(), readback, 0, bytes);
        EXPECT_TRUE(read.ok());
        return read.ok() ? std::move(read).value() : std::vector<std::uint8_t>{};
    }
};

}  // namespace qv::terrain::height_streaming
