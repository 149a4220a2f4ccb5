// How the viewer makes its pipelines: every shader is registered under its
// label, and whatever the device refuses (the module or the pipeline) is
// recorded as a "validation_error" degradation named by the pipeline's
// label, with an error record, without stopping construction. The viewer
// then keeps no pipeline of that label and the frame skips its pass.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/pipelines.hpp"

namespace qv::viewer {

// Records the refusal of the pipeline `label` with the device's text.
void record_pipeline_refusal(std::string_view label, std::string_view text);

// The module of the library texts at `paths` ("src/shaders/...", joined in
// order), registered as `shader_label`; a refusal is recorded against
// `pipeline_label`.
std::optional<gpu::resources::shader_registry::LabeledShaderModule> viewer_shader(const gpu::Device& device,
                                                                  std::string_view shader_label,
                                                                  std::initializer_list<std::string_view> paths,
                                                                  std::string_view pipeline_label);

// The shared texts of the viewer's mesh passes: the vertex, and group 0 of
// the G-buffer and overlay passes.
inline constexpr std::string_view kMeshVertexShader = "src/shaders/viewer/mesh_vertex.wgsl";
inline constexpr std::string_view kMeshCameraShader = "src/shaders/viewer/mesh_camera.wgsl";

// The pipeline, or none when the device refused it (already recorded).
std::optional<gpu::RenderPipeline> scoped_render_pipeline(const gpu::Device& device,
                                                          const gpu::RenderPipelineSpec& spec);
std::optional<gpu::ComputePipeline> scoped_compute_pipeline(const gpu::Device& device,
                                                            const gpu::ComputePipelineSpec& spec);

// A 2-D float texture read with textureLoad (not filterable, one sample):
// how the viewer's passes bind the targets they read.
WGPUBindGroupLayoutEntry unfilterable_texture_entry(std::uint32_t binding, WGPUShaderStage visibility);

// Depth32Float with the given write and compare, no stencil test (masks 0)
// and no bias: the depth state of every viewer mesh pipeline.
gpu::DepthStencilState viewer_depth_state(bool write, WGPUCompareFunction compare);

}  // namespace qv::viewer
