#include "terrain/renderer/ridev_capture/probe_pipeline.hpp"

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/scene/pipelines.hpp"

namespace qv::terrain::renderer {

Result<RidevProbePipeline> create_ridev_probe_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& group0) {
    QV_TRY_ASSIGN(source, ridev_capture_program(device));
    QV_TRY_ASSIGN(module, gpu::resources::shader_registry::create_labeled_shader_module(device, "ridev.metric.probe.shader", source));
    const WGPUShaderStage compute = WGPUShaderStage_Compute;
    QV_TRY_ASSIGN(probe_layout,
                  gpu::create_bind_group_layout(
                      device, "ridev.metric.probe.layout",
                      {gpu::buffer_layout_entry(0, compute, WGPUBufferBindingType_ReadOnlyStorage),
                       gpu::buffer_layout_entry(1, compute, WGPUBufferBindingType_Storage),
                       gpu::buffer_layout_entry(2, compute, WGPUBufferBindingType_Uniform),
                       gpu::buffer_layout_entry(3, compute, WGPUBufferBindingType_ReadOnlyStorage),
                       gpu::buffer_layout_entry(4, compute, WGPUBufferBindingType_ReadOnlyStorage),
                       gpu::buffer_layout_entry(5, compute, WGPUBufferBindingType_ReadOnlyStorage),
                       gpu::buffer_layout_entry(6, compute, WGPUBufferBindingType_ReadOnlyStorage)}));
    QV_TRY_ASSIGN(empty_layout, gpu::create_bind_group_layout(device, "ridev.metric.empty.layout",
                                                              std::initializer_list<WGPUBindGroupLayoutEntry>{}));
    RidevProbePipeline out;
    for (auto& group : out.empty_groups) {
        QV_TRY_ASSIGN(made, gpu::create_bind_group(device, "ridev.metric.empty.bind_group", empty_layout,
                                                   std::initializer_list<WGPUBindGroupEntry>{}));
        group = std::move(made);
    }
    QV_TRY_ASSIGN(layout, gpu::create_pipeline_layout(device, "ridev.metric.probe.pipeline_layout",
                                                      {&group0, &empty_layout, &empty_layout, &empty_layout,
                                                       &empty_layout, &empty_layout, &empty_layout, &probe_layout}));
    gpu::ComputePipelineSpec spec;
    spec.label = "ridev.metric.probe.pipeline";
    spec.layout = std::move(layout);
    spec.compute = gpu::ShaderStage{module.module, "ridev_metric_probe", {}};
    QV_TRY_ASSIGN(pipeline, gpu::resources::shader_registry::create_compute_pipeline_scoped(device, spec));
    out.probe_layout = std::move(probe_layout);
    out.pipeline = std::move(pipeline);
    return out;
}

}  // namespace qv::terrain::renderer
