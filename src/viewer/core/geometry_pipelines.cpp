/*
 * Builds the objects that draw the viewer's mesh: a camera buffer, one bind group layout and
 * pipeline layout, and two render pipelines over the same vertex format. The buffer and layouts
 * come first, and a failure there ends the set-up with an error. Each pipeline is then tried on
 * its own and stays empty when its shader or the pipeline is refused, so callers test it before
 * drawing. Both share the layout, so one bind group serves either.
 */
#include "viewer/core/geometry_pipelines.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "viewer/core/scoped_pipelines.hpp"
#include "viewer/core/viewer_mesh.hpp"

namespace qv::viewer {

namespace {

constexpr std::string_view kGeometryPipeline = "viewer.gbuf.geom.pipeline";
constexpr std::string_view kOverlayPipeline = "viewer.object_overlay.pipeline";

}  // namespace

Result<GeometryPipelines> create_geometry_pipelines(const gpu::Device& device,
                                                    const render::screen_space::GBufferConfig& gbuffer,
                                                    WGPUTextureFormat surface_format) {
    // Two 4 x 4 float matrices of 64 bytes each make the 128 bytes, the size GeometryCamera is
    // asserted to have.
    auto camera = gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer("viewer.gbuf.cam", 128));
    if (!camera) return unexpected(std::move(camera).error());

    auto layout = gpu::create_bind_group_layout(
        device, "viewer.gbuf.geom.bgl",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_Uniform),
         gpu::texture_layout_entry(1, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(2, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering)});
    if (!layout) return unexpected(std::move(layout).error());
    auto pipeline_layout = gpu::create_pipeline_layout(device, "viewer.gbuf.geom.pl", {&*layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());

    // Both pipelines start empty; the blocks below fill in those that could be made.
    GeometryPipelines out{std::move(*layout), std::move(*pipeline_layout), std::nullopt, std::nullopt,
                          std::move(*camera)};

    if (auto shader = viewer_shader(device, "viewer.gbuf.geom.shader",
                                    {kMeshCameraShader, kMeshVertexShader, "src/shaders/viewer/gbuffer_geometry.wgsl"},
                                    kGeometryPipeline)) {
        gpu::RenderPipelineSpec spec;
        spec.label = std::string(kGeometryPipeline);
        spec.layout = out.pipeline_layout;
        spec.vertex = {shader->module, "vs_main", {}};
        spec.vertex_buffers = {mesh_vertex_layout()};
        spec.fragment = gpu::ShaderStage{shader->module, "fs_main", {}};
        // The order is a contract with record_geometry_pass, which attaches the normal, material
        // and depth views in this same order; changing one side alone would mismatch the formats
        // or write values to the wrong target.
        spec.targets = {gpu::ColorTarget{gbuffer.normal_format, std::nullopt, WGPUColorWriteMask_All},
                        gpu::ColorTarget{gbuffer.material_format, std::nullopt, WGPUColorWriteMask_All},
                        gpu::ColorTarget{gbuffer.depth_format, std::nullopt, WGPUColorWriteMask_All}};
        spec.front_face = WGPUFrontFace_CCW;
        spec.cull = WGPUCullMode_Back;
        spec.depth_stencil = viewer_depth_state(true, WGPUCompareFunction_Less);
        out.geometry = scoped_render_pipeline(device, spec);
    }

    if (auto shader = viewer_shader(device, "viewer.object_overlay.shader",
                                    {kMeshCameraShader, kMeshVertexShader, "src/shaders/viewer/object_overlay.wgsl"},
                                    kOverlayPipeline)) {
        gpu::RenderPipelineSpec spec;
        spec.label = std::string(kOverlayPipeline);
        spec.layout = out.pipeline_layout;
        spec.vertex = {shader->module, "vs_main", {}};
        spec.vertex_buffers = {mesh_vertex_layout()};
        spec.fragment = gpu::ShaderStage{shader->module, "fs_main", {}};
        gpu::BlendState blend;
        // Source-over blending: a colour of 0.8 at alpha 0.5 over 0.2 gives 0.4 + 0.1 = 0.5. The
        // alpha factors differ so that an opaque destination stays opaque: 0.5 + 1 x 0.5 = 1.
        blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha};
        blend.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
        spec.targets = {gpu::ColorTarget{surface_format, blend, WGPUColorWriteMask_All}};
        spec.front_face = WGPUFrontFace_CCW;
        spec.cull = WGPUCullMode_Back;
        // LessEqual also passes a fragment at exactly the stored depth, which the geometry
        // pipeline's Less rejects.
        spec.depth_stencil = viewer_depth_state(false, WGPUCompareFunction_LessEqual);
        out.overlay = scoped_render_pipeline(device, spec);
    }
    return out;
}

}  // namespace qv::viewer
