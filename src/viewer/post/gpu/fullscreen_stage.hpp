// What the three finishing passes share: a pipeline that draws the
// full-screen triangle with one fragment shader of the library into one
// colour target, its parameter buffer made with initial contents, and the
// recording of one pass that clears its output to opaque black and draws.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::viewer::post {

struct StageLabels {
    std::string_view pipeline_layout;
    std::string_view shader;
    std::string_view pipeline;
};

// The module is the triangle followed by the shader at `shader_path`.
Result<gpu::RenderPipeline> create_stage_pipeline(const gpu::Device& device, const StageLabels& labels,
                                                  std::string_view shader_path, std::string fragment_entry,
                                                  const gpu::BindGroupLayout& layout, WGPUTextureFormat format);

// The layout of a pass that samples one colour input: 0 a filterable 2D
// float texture, 1 a filtering sampler, 2 the uniform buffer.
Result<gpu::BindGroupLayout> sampled_input_layout(const gpu::Device& device, std::string_view label);

// Linear filtering, nearest between mips, clamped to the edge.
Result<gpu::Sampler> create_stage_sampler(const gpu::Device& device, std::string label);

// A uniform, copy-destination buffer holding `contents`.
Result<gpu::resources::TrackedBuffer> create_stage_uniforms(const gpu::Device& device, std::string label,
                                                       std::span<const std::uint8_t> contents);

// One pass over `output` with the bind group at group 0: cleared to
// (0, 0, 0, 1) first, or loaded.
void record_stage(const gpu::CommandEncoder& encoder, std::string label, const gpu::TextureView& output,
                  const gpu::RenderPipeline& pipeline, gpu::BindGroup group, bool load_output = false);

}  // namespace qv::viewer::post
