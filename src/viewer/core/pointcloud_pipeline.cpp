// The sprite pipeline of "pointcloud.wgsl": one instance buffer of 48-byte
// points, four strip vertices an instance, blended over the target; and
// the instance list rebuilt around a new anchor or a frame's view volume.
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "shaders/library.hpp"
#include "viewer/core/pointcloud_state.hpp"
#include "viewer/pointcloud/frustum_cull.hpp"
#include "viewer/pointcloud/instances.hpp"

namespace qv::viewer {

namespace {

constexpr std::string_view kShaderPath = "src/shaders/pointcloud.wgsl";

}  // namespace

Result<PointCloudPipeline, std::string> create_point_cloud_pipeline(const gpu::Device& device,
                                                                    WGPUTextureFormat format) {
    PointCloudPipeline p;
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, "pointcloud.wgsl",
                                                                shaders::required_text(kShaderPath));
    if (!shader) return unexpected(shader.error().message());
    p.shader = std::move(shader->module);

    auto uniforms = gpu::resources::tracked_create_buffer(
        device, {"PointCloud.Uniforms", sizeof(PointCloudUniforms), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
    if (!uniforms) return unexpected(uniforms.error().message());
    p.uniforms = std::move(*uniforms);

    const auto both = static_cast<WGPUShaderStage>(WGPUShaderStage_Vertex | WGPUShaderStage_Fragment);
    auto layout = gpu::create_bind_group_layout(
        device, "PointCloud.BindGroupLayout",
        {gpu::buffer_layout_entry(0, both, WGPUBufferBindingType_Uniform, sizeof(PointCloudUniforms))});
    if (!layout) return unexpected(layout.error().message());
    p.bind_group_layout = std::move(*layout);
    auto group = gpu::create_bind_group(device, "PointCloud.BindGroup", p.bind_group_layout,
                                        {gpu::buffer_entry(0, p.uniforms->buffer())});
    if (!group) return unexpected(group.error().message());
    p.bind_group = std::move(*group);
    auto pipeline_layout = gpu::create_pipeline_layout(device, "PointCloud.PipelineLayout", {&p.bind_group_layout});
    if (!pipeline_layout) return unexpected(pipeline_layout.error().message());
    p.pipeline_layout = std::move(*pipeline_layout);

    gpu::RenderPipelineSpec spec;
    spec.label = "PointCloud.Pipeline";
    spec.layout = p.pipeline_layout;
    spec.vertex = {p.shader, "vs_main", {}};
    spec.vertex_buffers = {gpu::VertexBufferLayout{pointcloud::kInstanceBytes,
                                                   WGPUVertexStepMode_Instance,
                                                   {{WGPUVertexFormat_Float32x3, 0, 0},
                                                    {WGPUVertexFormat_Float32, 12, 1},
                                                    {WGPUVertexFormat_Float32x3, 16, 2},
                                                    {WGPUVertexFormat_Float32, 28, 3},
                                                    {WGPUVertexFormat_Float32, 32, 4}}}};
    spec.fragment = gpu::ShaderStage{p.shader, "fs_main", {}};
    // Straight alpha over the target: the soft rim fades into what is there.
    spec.targets = {gpu::ColorTarget{format, gpu::alpha_blending(), WGPUColorWriteMask_All}};
    spec.topology = WGPUPrimitiveTopology_TriangleStrip;
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
    if (!pipeline) return unexpected(pipeline.error().message());
    p.pipeline = std::move(*pipeline);
    return p;
}

void PointCloudState::clear() {
    records.clear();
    records.shrink_to_fit();
    instances.clear();
    instances.shrink_to_fit();
    order.clear();
    order.shrink_to_fit();
    instance_buffer.reset();
    instance_count = 0;
    visible_count = 0;
}

void PointCloudState::repack(const gpu::Queue& queue, const foundation::math::DVec3& anchor) {
    render_anchor = anchor;
    if (records.empty() || !instance_buffer) return;
    instances = pointcloud::pack_instances(records, anchor);
    order.resize(records.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    visible_count = static_cast<std::uint32_t>(records.size());
    gpu::write_buffer(queue, instance_buffer->buffer(), 0, gpu::bytes_of(std::span<const float>(instances)));
}

void PointCloudState::cull(const gpu::Queue& queue, const foundation::math::DVec3& anchor, const foundation::math::Mat4& view_proj) {
    pointcloud::CulledPoints kept = pointcloud::cull_to_frustum(records, anchor, view_proj);
    instances = std::move(kept.instances);
    order = std::move(kept.indices);
    render_anchor = anchor;
    visible_count = static_cast<std::uint32_t>(order.size());
    if (visible_count != 0 && instance_buffer)
        gpu::write_buffer(queue, instance_buffer->buffer(), 0, gpu::bytes_of(std::span<const float>(instances)));
}

}  // namespace qv::viewer
