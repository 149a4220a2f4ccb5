#include "viewer/core/gi_baseline_pipelines.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "viewer/core/scoped_pipelines.hpp"

namespace qv::viewer {

namespace {

constexpr std::string_view kBaselinePipeline = "viewer.gi.baseline.pipeline";
constexpr std::string_view kSplitPipeline = "viewer.gi.split.pipeline";

WGPUBindGroupLayoutEntry gi_input(std::uint32_t binding) {
    return unfilterable_texture_entry(binding, WGPUShaderStage_Compute);
}

WGPUBindGroupLayoutEntry gi_half_float_output(std::uint32_t binding) {
    return gpu::storage_texture_layout_entry(binding, WGPUShaderStage_Compute, WGPUTextureFormat_RGBA16Float,
                                             WGPUTextureViewDimension_2D);
}

// Shader, pipeline layout and pipeline over one layout; none when the
// device refused the shader or the pipeline (already recorded).
Result<std::optional<gpu::ComputePipeline>> gi_compute_pipeline(const gpu::Device& device,
                                                             const gpu::BindGroupLayout& layout,
                                                             std::string_view shader_label,
                                                             std::string_view shader_path,
                                                             std::string_view layout_label,
                                                             std::string_view pipeline_label) {
    auto shader = viewer_shader(device, shader_label, {shader_path}, pipeline_label);
    auto pipeline_layout = gpu::create_pipeline_layout(device, layout_label, {&layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    if (!shader) return std::optional<gpu::ComputePipeline>{};
    gpu::ComputePipelineSpec spec;
    spec.label = std::string(pipeline_label);
    spec.layout = *pipeline_layout;
    spec.compute = {shader->module, "cs_main", {}};
    return scoped_compute_pipeline(device, spec);
}

void dispatch_gi_pass(const gpu::CommandEncoder& encoder, std::string_view label, const gpu::ComputePipeline& pipeline,
                   const gpu::BindGroup& group, std::uint32_t width, std::uint32_t height) {
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, label);
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.dispatch(gpu::workgroups_for(width, 8), gpu::workgroups_for(height, 8), 1);
    pass.end();
}

}  // namespace

Result<GiBaselinePipelines> create_gi_baseline_pipelines(const gpu::Device& device) {
    auto baseline_layout =
        gpu::create_bind_group_layout(device, "viewer.gi.baseline.bgl", {gi_input(0), gi_half_float_output(1)});
    if (!baseline_layout) return unexpected(std::move(baseline_layout).error());
    auto baseline = gi_compute_pipeline(device, *baseline_layout, "viewer.gi.baseline.shader",
                                     "src/shaders/viewer/gi_baseline.wgsl", "viewer.gi.baseline.pl", kBaselinePipeline);
    if (!baseline) return unexpected(std::move(baseline).error());

    auto split_layout = gpu::create_bind_group_layout(
        device, "viewer.gi.split.bgl",
        {gi_input(0), gi_input(1), gi_input(2), gi_half_float_output(3), gi_half_float_output(4)});
    if (!split_layout) return unexpected(std::move(split_layout).error());
    auto split = gi_compute_pipeline(device, *split_layout, "viewer.gi.split.shader", "src/shaders/viewer/gi_split.wgsl",
                                  "viewer.gi.split.pl", kSplitPipeline);
    if (!split) return unexpected(std::move(split).error());
    return GiBaselinePipelines{std::move(*baseline_layout), std::move(*baseline), std::move(*split_layout),
                               std::move(*split)};
}

Result<void> record_gi_baseline_copy(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                     const GiBaselinePipelines& pipelines, const gpu::TextureView& lit,
                                     const gpu::TextureView& hdr, std::uint32_t width, std::uint32_t height) {
    if (!pipelines.baseline) return {};
    auto group = gpu::create_bind_group(device, "viewer.gi.baseline.bg", pipelines.baseline_layout,
                                        {gpu::view_entry(0, lit), gpu::view_entry(1, hdr)});
    if (!group) return unexpected(std::move(group).error());
    dispatch_gi_pass(encoder, "viewer.gi.baseline.copy", *pipelines.baseline, *group, width, height);
    return {};
}

Result<void> record_gi_baseline_split(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                      const GiBaselinePipelines& pipelines, const gpu::TextureView& lit,
                                      const gpu::TextureView& normal, const gpu::TextureView& material,
                                      const gpu::TextureView& diffuse, const gpu::TextureView& specular,
                                      std::uint32_t width, std::uint32_t height) {
    if (!pipelines.split) return {};
    auto group = gpu::create_bind_group(device, "viewer.gi.baseline.split.bg", pipelines.split_layout,
                                        {gpu::view_entry(0, lit), gpu::view_entry(1, normal),
                                         gpu::view_entry(2, material), gpu::view_entry(3, diffuse),
                                         gpu::view_entry(4, specular)});
    if (!group) return unexpected(std::move(group).error());
    dispatch_gi_pass(encoder, "viewer.gi.baseline.split", *pipelines.split, *group, width, height);
    return {};
}

}  // namespace qv::viewer
