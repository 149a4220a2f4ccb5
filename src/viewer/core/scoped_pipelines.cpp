/*
 * Thin wrappers that turn a refused shader module or pipeline into an empty optional, next to two
 * helpers for the layout entries and depth state a pipeline is described with. A module from
 * viewer_shader comes first, since a pipeline is built from it. Refusals are recorded before the
 * empty optional is returned, so a caller only has to test for it.
 */
#include "viewer/core/scoped_pipelines.hpp"

#include <string>

#include "foundation/core/degradation.hpp"
#include "foundation/util/log.hpp"
#include "gpu/webgpu/bind_groups.hpp"

namespace qv::viewer {

WGPUBindGroupLayoutEntry unfilterable_texture_entry(std::uint32_t binding, WGPUShaderStage visibility) {
    // WebGPU rejects pairing this sample type with a filtering sampler; in return it accepts
    // formats such as R32Float that are not filterable by default.
    return gpu::texture_layout_entry(binding, visibility, WGPUTextureSampleType_UnfilterableFloat,
                                     WGPUTextureViewDimension_2D);
}

void record_pipeline_refusal(std::string_view label, std::string_view text) {
    record_degradation("validation_error", label, text);
    foundation::util::log::record(foundation::util::log::Level::Error, "quarvex::core::shader_registry",
                [&] { return std::string(label) + ": " + std::string(text); });
}

std::optional<gpu::resources::shader_registry::LabeledShaderModule> viewer_shader(const gpu::Device& device,
                                                                  std::string_view shader_label,
                                                                  std::initializer_list<std::string_view> paths,
                                                                  std::string_view pipeline_label) {
    auto module = gpu::resources::shader_registry::create_library_module(device, shader_label, paths);
    if (!module) {
        // Filed under the pipeline's label, not the shader's, so a refused module and a refused
        // pipeline turn up under the same name.
        record_pipeline_refusal(pipeline_label, module.error().message());
        return std::nullopt;
    }
    return std::move(*module);
}

std::optional<gpu::RenderPipeline> scoped_render_pipeline(const gpu::Device& device,
                                                          const gpu::RenderPipelineSpec& spec) {
    // The registry's creator records the refusal itself.
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
    if (!pipeline) return std::nullopt;
    return std::move(*pipeline);
}

std::optional<gpu::ComputePipeline> scoped_compute_pipeline(const gpu::Device& device,
                                                            const gpu::ComputePipelineSpec& spec) {
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(device, spec);
    // The error is dropped on purpose: it is already recorded, and recording it here would report
    // one refusal twice.
    if (!pipeline) return std::nullopt;
    return std::move(*pipeline);
}

gpu::DepthStencilState viewer_depth_state(bool write, WGPUCompareFunction compare) {
    gpu::DepthStencilState depth;
    // Must equal the format of the pass's depth attachment, or WebGPU refuses to use the pipeline
    // in that pass.
    depth.format = WGPUTextureFormat_Depth32Float;
    // When false, fragments are still tested against the depth but leave it unchanged for later
    // draws.
    depth.depth_write = write;
    depth.depth_compare = compare;
    depth.stencil_read_mask = 0;
    depth.stencil_write_mask = 0;
    return depth;
}

}  // namespace qv::viewer
