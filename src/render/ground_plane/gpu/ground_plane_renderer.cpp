/*
 * Builds the ground plane's GPU objects once, then splits each frame into an upload and a draw.
 * The setters change only the CPU records; upload copies the uniform block, camera included, to
 * the GPU, and render binds that same buffer through the bind group made in create. A changed
 * parameter therefore shows after the next upload, and upload has to come before the commands
 * recorded by render are submitted.
 */
#include "render/ground_plane/gpu/ground_plane_renderer.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "render/ground_plane/ground_plane_mesh.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"

namespace qv::render::ground_plane {

Result<GroundPlaneRenderer> GroundPlaneRenderer::create(const gpu::Device& device, const SheetPassFormat& format) {
    // Created without contents: the block's defaults live only on the CPU until the first upload.
    auto uniform_buffer = gpu::resources::tracked_create_buffer(
        device, {"ground_plane_uniform_buffer", sizeof(GroundPlaneUniforms),
                 WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, false});
    if (!uniform_buffer) return unexpected(uniform_buffer.error());
    auto layout = gpu::create_bind_group_layout(
        device, "ground_plane_bind_group_layout",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform,
                                  sizeof(GroundPlaneUniforms))});
    if (!layout) return unexpected(layout.error());
    auto group = gpu::create_bind_group(device, "ground_plane_bind_group", *layout,
                                        {gpu::buffer_entry(0, uniform_buffer->buffer())});
    if (!group) return unexpected(group.error());

    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(
        device, kShaderLabel, shaders::required_text("src/shaders/ground_plane/ground_plane.wgsl"));
    if (!shader) return unexpected(shader.error());
    auto pipeline_layout = gpu::create_pipeline_layout(device, "ground_plane_pipeline_layout", {&*layout});
    if (!pipeline_layout) return unexpected(pipeline_layout.error());
    // The mesh's triangles wind clockwise seen from above (+y), so the
    // upper side is the front one: culling back faces then hides the plane
    // only from below.
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(
        device, sheet_pipeline_spec(format, {.label = "ground_plane_render_pipeline",
                                             .layout = *pipeline_layout,
                                             .module = shader->module,
                                             .cull = WGPUCullMode_Back,
                                             .front_face = WGPUFrontFace_CW,
                                             .depth_write = true}));
    if (!pipeline) return unexpected(pipeline.error());

    // The mesh is needed only until the two buffers are filled: 4 vertices of 32 bytes make 128
    // bytes, 6 indices of 2 bytes make 12.
    const GroundPlaneMesh mesh = build_ground_plane_mesh();
    auto vertices = gpu::resources::tracked_create_buffer_init(
        device, {"ground_plane_vertex_buffer", gpu::bytes_of(std::span<const SurfaceVertex>(mesh.vertices)),
                 WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst});
    if (!vertices) return unexpected(vertices.error());
    auto indices = gpu::resources::tracked_create_buffer_init(
        device, {"ground_plane_index_buffer", gpu::bytes_of(std::span<const std::uint16_t>(mesh.indices)),
                 WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst});
    if (!indices) return unexpected(indices.error());

    GroundPlaneRenderer renderer(std::move(*uniform_buffer), std::move(*vertices), std::move(*indices));
    renderer.bind_group_ = *group;
    renderer.pipeline_ = *pipeline;
    // upload reports this label, the one the registry returned, as the shader in use.
    renderer.shader_label_ = shader->label;
    return renderer;
}

// Leaves enabled_ alone, unlike set_mode, and also the block's view_proj.
void GroundPlaneRenderer::set_params(const GroundPlaneParams& params) {
    params_ = params;
    refresh_ground_plane_uniforms(uniforms_, params_);
}

void GroundPlaneRenderer::set_mode(GroundPlaneMode mode) {
    params_.mode = mode;
    enabled_ = mode != GroundPlaneMode::Disabled;
    refresh_ground_plane_uniforms(uniforms_, params_);
}

void GroundPlaneRenderer::upload(const gpu::Queue& queue, const foundation::math::Mat4& view_proj) {
    gpu::resources::shader_registry::record_shader_use(shader_label_);
    uniforms_.view_proj = view_proj;
    // Setter changes made since the last frame travel to the GPU here together with the camera.
    gpu::write_value(queue, uniform_buffer_.buffer(), uniforms_);
}

void GroundPlaneRenderer::render(gpu::RenderPass& pass) const {
    // Both tests are needed: set_params can store Disabled while enabled_ stays true.
    if (!enabled_ || params_.mode == GroundPlaneMode::Disabled) return;
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, bind_group_);
    pass.set_vertex_buffer(0, vertices_.buffer());
    // The format must match the mesh's 16-bit index type; read as 32-bit, the 12 bytes would hold
    // only 3 indices where index_count() draws 6.
    pass.set_index_buffer(indices_.buffer(), WGPUIndexFormat_Uint16);
    pass.draw_indexed(index_count());
}

}  // namespace qv::render::ground_plane
