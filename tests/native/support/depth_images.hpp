// Depth images with known texels for the GPU tests of depth pyramids and of
// what reads them: a Depth32Float texture written by a depth-only draw
// (depth formats take no buffer copies), the read-back of one mip of an
// R32Float texture, and a grey PNG of a depth image to look at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::testing {

// A width x height Depth32Float texture (render attachment, texture
// binding) whose texel (x, y) holds the WGSL expression `depth_expression` of
// the u32s x and y, after the module-scope `declarations`.
inline gpu::Texture depth_texture_drawn(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                                        std::uint32_t height, const std::string& declarations,
                                        const std::string& depth_expression) {
    std::ostringstream wgsl;
    wgsl << declarations << "\n"
         << "@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {\n"
         << "    let uv = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));\n"
         << "    return vec4<f32>(uv * 2.0 - 1.0, 0.5, 1.0);\n"
         << "}\n"
         << "@fragment fn fs(@builtin(position) p: vec4<f32>) -> @builtin(frag_depth) f32 {\n"
         << "    let x = u32(p.x);\n"
         << "    let y = u32(p.y);\n"
         << "    return " << depth_expression << ";\n"
         << "}\n";
    auto module = gpu::create_shader_module(device, "test depth image", wgsl.str());
    EXPECT_TRUE(module.ok()) << module.error().message();
    gpu::RenderPipelineSpec spec;
    spec.label = "test depth image";
    spec.vertex = gpu::ShaderStage{*module, "vs", {}};
    spec.fragment = gpu::ShaderStage{*module, "fs", {}};
    gpu::DepthStencilState depth;
    depth.format = WGPUTextureFormat_Depth32Float;
    depth.depth_compare = WGPUCompareFunction_Always;
    spec.depth_stencil = depth;
    auto pipeline = gpu::create_render_pipeline(device, spec);
    EXPECT_TRUE(pipeline.ok()) << pipeline.error().message();
    auto texture = gpu::create_texture(
        device, gpu::texture_2d("test depth image", width, height, WGPUTextureFormat_Depth32Float,
                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding));
    EXPECT_TRUE(texture.ok()) << texture.error().message();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "test depth image");
    {
        gpu::RenderPassSpec pass_spec;
        pass_spec.label = "test depth image";
        pass_spec.depth = gpu::DepthAttachment{gpu::whole_view(*texture)};
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, pass_spec);
        pass.set_pipeline(*pipeline);
        pass.draw(3);
    }
    auto commands = gpu::finish_commands(device, encoder);
    EXPECT_TRUE(commands.ok()) << commands.error().message();
    gpu::poll_until(device, gpu::submit(queue, {&*commands}));
    return *texture;
}

// A width x height Depth32Float texture whose texel (x, y) holds
// values[y * width + x]. The values sit in the fragment shader as a table,
// so every texel is written exactly.
inline gpu::Texture depth_texture_of(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                                     std::uint32_t height, const std::vector<float>& values) {
    EXPECT_EQ(values.size(), static_cast<std::size_t>(width) * height);
    std::ostringstream table;
    table << std::setprecision(9) << std::scientific;
    table << "var<private> depths: array<f32, " << values.size() << "> = array<f32, " << values.size() << ">(";
    for (std::size_t i = 0; i < values.size(); ++i) table << (i ? ", " : "") << values[i];
    table << ");";
    return depth_texture_drawn(device, queue, width, height, table.str(),
                               "depths[y * " + std::to_string(width) + "u + x]");
}

// Mip `mip` (width x height texels) of array layer `layer` of an R32Float
// or Depth32Float texture with copy-source usage, row-major.
inline std::vector<float> read_r32_mip(const gpu::Device& device, const gpu::Queue& queue,
                                       const gpu::Texture& texture, std::uint32_t mip, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t layer = 0) {
    const auto row = static_cast<std::uint32_t>(gpu::padded_bytes_per_row(width, 4));
    auto buffer = gpu::create_buffer(device, gpu::readback_buffer("test mip readback", std::uint64_t{row} * height));
    EXPECT_TRUE(buffer.ok()) << buffer.error().message();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "test mip readback");
    gpu::TextureRegion source;
    source.texture = texture;
    source.mip_level = mip;
    source.z = layer;
    gpu::copy_texture_to_buffer(encoder, source, gpu::BufferImage{*buffer, gpu::TexelLayout{0, row, height}},
                                gpu::Extent3D{width, height, 1});
    auto commands = gpu::finish_commands(device, encoder);
    EXPECT_TRUE(commands.ok()) << commands.error().message();
    gpu::poll_until(device, gpu::submit(queue, {&*commands}));
    auto padded = gpu::map_read(device, *buffer, 0, std::uint64_t{row} * height);
    EXPECT_TRUE(padded.ok()) << padded.error().message();
    auto tight = gpu::tight_rows_from_padded(*padded, width, height, 4);
    EXPECT_TRUE(tight.ok()) << tight.error().message();
    std::vector<float> texels(static_cast<std::size_t>(width) * height);
    std::memcpy(texels.data(), tight->data(), texels.size() * sizeof(float));
    return texels;
}

// Saves a depth image as grey (depth 0 black, 1 white), each texel a
// `scale` x `scale` block so that a few texels can be seen, under `name` in
// the folder QV_TEST_PNG_DIR names; pictures are for a person to look at,
// so nothing is written unless a folder is asked for.
inline void save_depth_png(const std::string& name, const std::vector<float>& depths, std::uint32_t width,
                           std::uint32_t height, std::uint32_t scale = 16) {
    const char* folder = std::getenv("QV_TEST_PNG_DIR");
    if (!folder || !*folder) return;
    const std::string path = std::string(folder) + "/" + name;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * scale * scale * 4);
    for (std::uint32_t y = 0; y < height * scale; ++y)
        for (std::uint32_t x = 0; x < width * scale; ++x) {
            const float d = std::clamp(depths[(y / scale) * width + x / scale], 0.0f, 1.0f);
            const auto grey = static_cast<std::uint8_t>(d * 255.0f + 0.5f);
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width * scale + x) * 4];
            p[0] = p[1] = p[2] = grey;
            p[3] = 255;
        }
    const auto written =
        formats::files::write_png_rgba8_with_settings(path, rgba, width * scale, height * scale, formats::files::PngWriteSettings{});
    EXPECT_TRUE(written.ok()) << written.error().message();
}

}  // namespace qv::testing
