/*
 * Builds two render pipelines: a fullscreen pass that combines four textures and a uniform buffer
 * into one colour target, and a depth-only pass for the shadow cascades. A layout or buffer that
 * cannot be created fails the whole call. A missing shader does not: the result then comes back
 * with its layout but an empty pipeline, so callers have to test the pipeline before drawing with
 * it.
 */
#include "viewer/core/composite_pipelines.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "viewer/core/scoped_pipelines.hpp"
#include "viewer/core/viewer_mesh.hpp"

namespace qv::viewer {

namespace {

constexpr std::string_view kCompositePipeline = "viewer.comp.pipeline";
constexpr std::string_view kShadowPipeline = "viewer.csm.depth.pipeline";

WGPUBindGroupLayoutEntry unfilterable(std::uint32_t binding) {
    return unfilterable_texture_entry(binding, WGPUShaderStage_Fragment);
}

}  // namespace

Result<CompositePipeline> create_composite_pipeline(const gpu::Device& device, WGPUTextureFormat surface_format) {
    // Binding 3 is the uniform buffer, between textures 0 to 2 and 4, and the numbers must match
    // the shader's. There is no sampler, so the shader has to read texels by coordinate.
    auto layout = gpu::create_bind_group_layout(
        device, "viewer.comp.bgl",
        {unfilterable(0), unfilterable(1), unfilterable(2),
         gpu::buffer_layout_entry(3, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform), unfilterable(4)});
    if (!layout) return unexpected(std::move(layout).error());
    // The layout moves into the result first, so the pipeline layout below must refer to
    // out.layout, not to the moved-from local.
    CompositePipeline out{std::move(*layout), std::nullopt};
    auto shader = viewer_shader(device, "viewer.comp.shader",
                                {gpu::kFullscreenTrianglePath, "src/shaders/viewer/composite.wgsl"}, kCompositePipeline);
    auto pipeline_layout = gpu::create_pipeline_layout(device, "viewer.comp.pl", {&out.layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    if (shader) {
        gpu::RenderPipelineSpec spec;
        spec.label = std::string(kCompositePipeline);
        spec.layout = *pipeline_layout;
        // One module supplies both stages, and no vertex buffers are set, so the vertex stage has
        // to produce its positions unaided.
        spec.vertex = {shader->module, std::string(gpu::kFullscreenVertexEntry), {}};
        spec.fragment = gpu::ShaderStage{shader->module, "fs_main", {}};
        spec.targets = {gpu::ColorTarget{surface_format, std::nullopt, WGPUColorWriteMask_All}};
        spec.front_face = WGPUFrontFace_CCW;
        spec.cull = WGPUCullMode_None;
        out.pipeline = scoped_render_pipeline(device, spec);
    }
    return out;
}

Result<ShadowDepthPipeline> create_shadow_depth_pipeline(const gpu::Device& device) {
    auto shader = viewer_shader(device, "viewer.csm.depth.shader",
                                {kMeshVertexShader, "src/shaders/viewer/shadow_depth.wgsl"}, kShadowPipeline);
    auto layout = gpu::create_bind_group_layout(
        device, "viewer.csm.depth.bgl",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_Uniform,
                                  sizeof(ViewerShadowUniforms))});
    if (!layout) return unexpected(std::move(layout).error());
    auto pipeline_layout = gpu::create_pipeline_layout(device, "viewer.csm.depth.pl", {&*layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    std::optional<gpu::RenderPipeline> pipeline;
    if (shader) {
        gpu::RenderPipelineSpec spec;
        spec.label = std::string(kShadowPipeline);
        spec.layout = *pipeline_layout;
        // With no fragment stage or colour target, this pass writes no colour.
        spec.vertex = {shader->module, "vs_main", {}};
        spec.vertex_buffers = {mesh_vertex_layout()};
        spec.front_face = WGPUFrontFace_CCW;
        // Shadow casters cast from both faces.
        spec.cull = WGPUCullMode_None;
        // Smaller depth wins and ties pass: 0.4 passes against a stored 0.6, and so does another
        // 0.6.
        spec.depth_stencil = viewer_depth_state(true, WGPUCompareFunction_LessEqual);
        pipeline = scoped_render_pipeline(device, spec);
    }
    // One buffer holds the uniforms of every cascade slot, a stride apart: slot 2 starts at 2 *
    // kShadowSlotStride. It is created even when the pipeline is empty.
    auto camera = gpu::resources::tracked_create_buffer(
        device, gpu::uniform_buffer("viewer.csm.depth.camera", kShadowCascadeSlots * kShadowSlotStride));
    if (!camera) return unexpected(std::move(camera).error());
    return ShadowDepthPipeline{std::move(*layout), std::move(pipeline), std::move(*camera)};
}

}  // namespace qv::viewer
