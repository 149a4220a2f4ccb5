#include "render/text_mesh/text_mesh_renderer.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"

namespace qv::render::text_mesh {

Result<TextMeshRenderer> TextMeshRenderer::create(const gpu::Device& device,
                                                  std::optional<WGPUTextureFormat> depth_format,
                                                  std::uint32_t sample_count) {
    TextMeshRenderer r;
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(
        device, "mesh_basic_shader", shaders::required_text("src/shaders/text_mesh/mesh_basic.wgsl"));
    if (!shader) return unexpected(shader.error());
    auto layout = gpu::create_bind_group_layout(
        device, "text_mesh_bgl",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform,
                                  sizeof(MeshUniforms))});
    if (!layout) return unexpected(layout.error());
    r.layout_ = *layout;
    auto pipeline_layout = gpu::create_pipeline_layout(device, "text_mesh_pl", {&r.layout_});
    if (!pipeline_layout) return unexpected(pipeline_layout.error());

    gpu::RenderPipelineSpec spec;
    spec.label = "text_mesh_pipeline";
    spec.layout = *pipeline_layout;
    spec.vertex = {shader->module, "vs_main", {}};
    spec.vertex_buffers = {{sizeof(text::outline_mesh::VertexPN),
                            WGPUVertexStepMode_Vertex,
                            {{WGPUVertexFormat_Float32x3, 0, 0}, {WGPUVertexFormat_Float32x3, 12, 1}}}};
    spec.fragment = gpu::ShaderStage{shader->module, "fs_main", {}};
    spec.targets = {{WGPUTextureFormat_RGBA8Unorm, gpu::alpha_blending(), WGPUColorWriteMask_All}};
    spec.multisample.count = sample_count;
    if (depth_format) spec.depth_stencil = gpu::DepthStencilState{.format = *depth_format};
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
    if (!pipeline) return unexpected(pipeline.error());
    r.pipeline_ = *pipeline;

    auto uniforms = gpu::create_buffer_init(device, {"text_mesh_uniforms", gpu::bytes_of(r.uniforms_),
                                                     WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
    if (!uniforms) return unexpected(uniforms.error());
    r.uniform_buffer_ = *uniforms;
    auto group = gpu::create_bind_group(device, "text_mesh_bg", r.layout_, {gpu::buffer_entry(0, r.uniform_buffer_)});
    if (!group) return unexpected(group.error());
    r.bind_group_ = *group;
    return r;
}

Result<void> TextMeshRenderer::upload_mesh(const gpu::Device& device, const text::outline_mesh::TextMesh& mesh) {
    if (mesh.indices.empty()) {
        vertices_.reset();
        indices_.reset();
        index_count_ = 0;
        return {};
    }
    auto vertices = gpu::create_buffer_init(
        device, {"text3d_vbuf", gpu::bytes_of(std::span<const text::outline_mesh::VertexPN>(mesh.vertices)), WGPUBufferUsage_Vertex});
    if (!vertices) return unexpected(vertices.error());
    auto indices = gpu::create_buffer_init(
        device, {"text3d_ibuf", gpu::bytes_of(std::span<const std::uint32_t>(mesh.indices)), WGPUBufferUsage_Index});
    if (!indices) return unexpected(indices.error());
    vertices_ = *vertices;
    indices_ = *indices;
    index_count_ = static_cast<std::uint32_t>(mesh.indices.size());
    return {};
}

void TextMeshRenderer::write_uniforms(const gpu::Queue& queue) const {
    gpu::write_value(queue, uniform_buffer_, uniforms_);
}

void TextMeshRenderer::draw(gpu::RenderPass& pass) const {
    if (!vertices_ || !indices_ || index_count_ == 0) return;
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, bind_group_);
    pass.set_vertex_buffer(0, *vertices_);
    pass.set_index_buffer(*indices_, WGPUIndexFormat_Uint32);
    pass.draw_indexed(index_count_);
}

Result<gpu::BindGroup> TextMeshRenderer::create_draw_group(const gpu::Device& device,
                                                           const gpu::Buffer& uniforms) const {
    return gpu::create_bind_group(device, "text_mesh_bg", layout_, {gpu::buffer_entry(0, uniforms)});
}

void TextMeshRenderer::draw_buffers(gpu::RenderPass& pass, const gpu::BindGroup& group, const gpu::Buffer& vertices,
                                    const gpu::Buffer& indices, std::uint32_t index_count) const {
    if (index_count == 0) return;
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, group);
    pass.set_vertex_buffer(0, vertices);
    pass.set_index_buffer(indices, WGPUIndexFormat_Uint32);
    pass.draw_indexed(index_count);
}

}  // namespace qv::render::text_mesh
