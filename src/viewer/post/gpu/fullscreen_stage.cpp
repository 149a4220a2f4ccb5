/*
 * Builds the GPU objects for a pass that samples one texture over a whole output, and records that
 * pass. A caller makes the layout first, since the pipeline is built against it, then the sampler
 * and the uniform buffer, and later gives record_stage a bind group made from the same layout. No
 * state is kept here: the caller owns the results, and creation failures come back to it as
 * errors.
 */
#include "viewer/post/gpu/fullscreen_stage.hpp"

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"

namespace qv::viewer::post {

// Both sources become one WGSL module, so a module-scope name in the shader must not repeat one
// from the triangle. The single layout is group 0, and `format` has to equal the format of the
// views later drawn into.
Result<gpu::RenderPipeline> create_stage_pipeline(const gpu::Device& device, const StageLabels& labels,
                                                  std::string_view shader_path, std::string fragment_entry,
                                                  const gpu::BindGroupLayout& layout, WGPUTextureFormat format) {
    auto pipeline_layout = gpu::create_pipeline_layout(device, labels.pipeline_layout, {&layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    auto module =
        gpu::resources::shader_registry::create_library_module(device, labels.shader, {gpu::kFullscreenTrianglePath, shader_path});
    if (!module) return unexpected(std::move(module).error());
    const gpu::RenderPipelineSpec spec = gpu::fullscreen_pipeline(
        std::string(labels.pipeline), module->module, std::move(fragment_entry), {format}, std::move(*pipeline_layout));
    return gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
}

// The entries are visible to the fragment stage only, so a vertex shader using one of them would
// fail pipeline creation.
Result<gpu::BindGroupLayout> sampled_input_layout(const gpu::Device& device, std::string_view label) {
    return gpu::create_bind_group_layout(
        device, label,
        {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(1, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering),
         gpu::buffer_layout_entry(2, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform)});
}

Result<gpu::Sampler> create_stage_sampler(const gpu::Device& device, std::string label) {
    gpu::SamplerSpec spec = gpu::clamped_sampler(std::move(label), WGPUFilterMode_Linear);
    spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    return gpu::create_sampler(device, spec);
}

Result<gpu::resources::TrackedBuffer> create_stage_uniforms(const gpu::Device& device, std::string label,
                                                       std::span<const std::uint8_t> contents) {
    // CopyDst is what lets a pass rewrite the block through the queue after creation.
    return gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{std::move(label), contents,
                                    static_cast<WGPUBufferUsage>(WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst)});
}

// No status is returned; a mistake such as a mismatched target format shows when the encoder is
// finished.
void record_stage(const gpu::CommandEncoder& encoder, std::string label, const gpu::TextureView& output,
                  const gpu::RenderPipeline& pipeline, gpu::BindGroup group, bool load_output) {
    gpu::FullscreenPass pass;
    pass.label = std::move(label);
    pass.targets = {gpu::ColorAttachment{output, {}, load_output ? WGPULoadOp_Load : WGPULoadOp_Clear,
                                         WGPUStoreOp_Store, {0.0, 0.0, 0.0, 1.0}, {}}};
    pass.pipeline = pipeline;
    pass.bind_groups.push_back(std::move(group));
    gpu::draw_fullscreen(encoder, pass);
}

}  // namespace qv::viewer::post
