// What the three light passes share: the targets of the pass that will draw
// them (pipelines are built for its formats and sample count), the G-buffer
// they read, their shader texts, and the additive full-screen pipeline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/resources/shader_registry.hpp"

namespace qv::scene::lights {

// The owner's pass: its colour format, its depth attachment's format (none
// when it has no depth attachment) and its sample count.
struct LightPassTargets {
    WGPUTextureFormat color_format = WGPUTextureFormat_RGBA8UnormSrgb;
    std::optional<WGPUTextureFormat> depth_format;
    std::uint32_t sample_count = 1;
};

// Single-sampled 2D views of the size of the pass's target: albedo (rgb,
// alpha), normals encoded as n * 0.5 + 0.5, and depth in the red channel as
// the camera's projection wrote it (WebGPU's [0, 1]). They are read texel
// by texel, so any float format fits (R32Float depth included).
struct GBufferViews {
    const gpu::TextureView* albedo = nullptr;
    const gpu::TextureView* normal = nullptr;
    const gpu::TextureView* depth = nullptr;
};

// The full-screen triangle, the frame block and the pass's own text.
std::string light_pass_source(std::string_view shader_path);

// A shader module of light_pass_source, registered under `label`.
Result<gpu::resources::shader_registry::LabeledShaderModule> create_light_pass_module(const gpu::Device& device,
                                                                      std::string_view label,
                                                                      std::string_view shader_path);

// The full-screen triangle and the module's "fs_main", the colour added
// onto the target; the depth attachment (if any) neither tested nor written.
gpu::RenderPipelineSpec additive_fullscreen_spec(std::string label, gpu::PipelineLayout layout,
                                                 const gpu::ShaderModule& module, const LightPassTargets& targets);
// That pipeline, created through the shader registry's scoped creator.
Result<gpu::RenderPipeline> create_additive_fullscreen_pipeline(const gpu::Device& device, std::string label,
                                                                gpu::PipelineLayout layout,
                                                                const gpu::ShaderModule& module,
                                                                const LightPassTargets& targets);

// Clamped, linear within a level, nearest between levels; a comparison
// sampler when `compare` is given.
Result<gpu::Sampler> create_light_sampler(const gpu::Device& device, std::string label,
                                          WGPUCompareFunction compare = WGPUCompareFunction_Undefined,
                                          float lod_max = 32.0f);

// InvalidArgument unless the three views are given.
Result<void> require_complete(const GBufferViews& gbuffer);

// A 1 x 1 texture (never written, so zero) that stands in for G-buffer
// textures the owner has not supplied.
Result<gpu::Texture> create_placeholder_texture(const gpu::Device& device, std::string label);

}  // namespace qv::scene::lights
