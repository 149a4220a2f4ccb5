/*
 * Builds one compute pipeline over a caller's layout and module, the label choosing both the entry
 * point and the object names.
 */
#include "render/screen_space/gi_compute_pipeline.hpp"

#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/resources/shader_registry.hpp"

namespace qv::render::screen_space {

Result<gpu::ComputePipeline> create_gi_compute_pipeline(const gpu::Device& device, const gpu::ShaderModule& module,
                                                        const gpu::BindGroupLayout& layout, std::string_view label) {
    const std::string name(label);
    // Other labels are not rejected: "blur" would give a pipeline named "p5.gi.blur.pipeline" that
    // runs cs_gi_composite.
    const char* entry = label == "debug" ? "cs_gi_debug" : "cs_gi_composite";
    auto pipeline_layout = gpu::create_pipeline_layout(device, "p5.gi." + name + ".layout", {&layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    return gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, gpu::ComputePipelineSpec{"p5.gi." + name + ".pipeline", *pipeline_layout,
                                         gpu::ShaderStage{module, entry, {}}});
}

}  // namespace qv::render::screen_space
