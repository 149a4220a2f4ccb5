#include "viewer/core/point_cloud_state.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "viewer/core/scoped_pipelines.hpp"

namespace qv::viewer {

gpu::VertexBufferLayout point_instance_layout() {
    gpu::VertexBufferLayout layout;
    layout.stride = sizeof(PointCloudInstance);
    layout.step = WGPUVertexStepMode_Instance;
    layout.attributes = {
        {WGPUVertexFormat_Float32x3, 0, 0},  {WGPUVertexFormat_Float32, 12, 1}, {WGPUVertexFormat_Float32x3, 16, 2},
        {WGPUVertexFormat_Float32, 28, 3},   {WGPUVertexFormat_Float32, 32, 4},
    };
    return layout;
}

Result<PointCloudPipeline> create_point_cloud_pipeline(const gpu::Device& device, WGPUTextureFormat format) {
    constexpr std::string_view kLabel = "PointCloud.Pipeline";
    auto layout = gpu::create_bind_group_layout(
        device, "PointCloud.BindGroupLayout",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
                                  WGPUBufferBindingType_Uniform)});
    if (!layout) return unexpected(std::move(layout).error());
    auto pipeline_layout = gpu::create_pipeline_layout(device, "PointCloud.PipelineLayout", {&*layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    PointCloudPipeline out{std::move(*layout), std::nullopt};
    if (auto shader = viewer_shader(device, "pointcloud.wgsl", {"src/shaders/viewer/pointcloud.wgsl"}, kLabel)) {
        gpu::RenderPipelineSpec spec;
        spec.label = std::string(kLabel);
        spec.layout = *pipeline_layout;
        spec.vertex = {shader->module, "vs_main", {}};
        spec.vertex_buffers = {point_instance_layout()};
        spec.fragment = gpu::ShaderStage{shader->module, "fs_main", {}};
        gpu::BlendState blend;
        blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha};
        blend.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
        spec.targets = {gpu::ColorTarget{format, blend, WGPUColorWriteMask_All}};
        spec.topology = WGPUPrimitiveTopology_TriangleStrip;
        out.pipeline = scoped_render_pipeline(device, spec);
    }
    return out;
}

void PointCloudState::render(gpu::RenderPass& pass, const gpu::Queue& queue, const math::Mat4& view_proj,
                             std::array<float, 2> viewport_size) const {
    if (!visible || points.empty() || !instance_buffer || !uniform_buffer || !pipeline || !bind_group) return;
    PointCloudUniforms u;
    u.view_proj = view_proj;
    u.viewport_size = viewport_size;
    u.point_size = point_size;
    u.color_mode = color_mode;
    u.has_rgb = has_rgb ? 1u : 0u;
    u.has_intensity = has_intensity ? 1u : 0u;
    gpu::write_value(queue, uniform_buffer->buffer(), u);
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, bind_group);
    pass.set_vertex_buffer(0, instance_buffer->buffer());
    pass.draw(4, visible_count);
}

}  // namespace qv::viewer
