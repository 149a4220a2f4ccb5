#include "render/vector/line_renderer.hpp"

#include <cmath>
#include <string>

#include "foundation/util/number_text.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "render/vector/segment_clip.hpp"
#include "render/vector/weighted_oit.hpp"
#include "shaders/library.hpp"

namespace qv::render::vector {

namespace {

constexpr std::string_view kLineShaderPath = "src/shaders/vector/line_aa.wgsl";

gpu::VertexBufferLayout line_instance_layout() {
    return {sizeof(LineInstance),
            WGPUVertexStepMode_Instance,
            {{WGPUVertexFormat_Float32x2, 0, 0},
             {WGPUVertexFormat_Float32x2, 8, 1},
             {WGPUVertexFormat_Float32, 16, 2},
             {WGPUVertexFormat_Float32x4, 20, 3},
             {WGPUVertexFormat_Float32, 36, 4}}};
}

// The transparency draw also reads the joins.
gpu::VertexBufferLayout joined_line_instance_layout() {
    gpu::VertexBufferLayout layout = line_instance_layout();
    layout.attributes.push_back({WGPUVertexFormat_Float32x2, 48, 5});
    layout.attributes.push_back({WGPUVertexFormat_Float32x2, 56, 6});
    layout.attributes.push_back({WGPUVertexFormat_Uint32, 64, 7});
    return layout;
}

gpu::RenderPipelineSpec line_pipeline_spec(std::string label, gpu::PipelineLayout layout,
                                           const gpu::ShaderModule& module, std::string fragment_entry,
                                           bool joined = false) {
    gpu::RenderPipelineSpec spec;
    spec.label = std::move(label);
    spec.layout = std::move(layout);
    spec.vertex = {module, joined ? "vs_oit" : "vs_main", {}};
    spec.vertex_buffers = {joined ? joined_line_instance_layout() : line_instance_layout()};
    spec.fragment = gpu::ShaderStage{module, std::move(fragment_entry), {}};
    spec.topology = WGPUPrimitiveTopology_TriangleStrip;
    spec.front_face = WGPUFrontFace_CCW;
    spec.cull = WGPUCullMode_None;
    return spec;
}

Result<gpu::resources::TrackedBuffer> line_uniform_buffer(const gpu::Device& device, const char* label,
                                                     std::uint64_t size) {
    return gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer(label, size));
}

}  // namespace

Result<std::vector<LineInstance>> pack_polylines(std::span<const PolylineDef> polylines,
                                                 std::optional<LineView> view) {
    std::vector<LineInstance> instances;
    for (const PolylineDef& polyline : polylines) {
        if (polyline.path.size() < 2)
            return unexpected(Error::upload("Polyline must have at least 2 points, got " +
                                            std::to_string(polyline.path.size())));
        for (const Point2& p : polyline.path)
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
                return unexpected(Error::upload("Polyline has non-finite coordinates: (" +
                                                foundation::util::plain_number(p[0]) + ", " + foundation::util::plain_number(p[1]) + ")"));
    }
    for (const PolylineDef& polyline : polylines) {
        const Rgba& c = polyline.style.stroke_color;
        const float width = polyline.style.stroke_width;
        // Index of this polyline's previous kept instance, when its end is
        // the next segment's start (neither moved by the clip).
        std::optional<std::size_t> joinable;
        for (std::size_t i = 0; i + 1 < polyline.path.size(); ++i) {
            const Point2 a = polyline.path[i];
            const Point2 b = polyline.path[i + 1];
            const float dx = b[0] - a[0];
            const float dy = b[1] - a[1];
            if (std::sqrt(dx * dx + dy * dy) < 1e-6f) continue;
            LineInstance instance{{a[0], a[1]}, {b[0], b[1]}, width, {c[0], c[1], c[2], c[3]}, 4.0f, {0.0f, 0.0f}};
            bool start_kept = true;
            bool end_kept = true;
            if (view) {
                const ClippedSegment clipped = clip_stroke_to_view(a, b, width, view->width, view->height);
                instance.start_pos[0] = clipped.start[0];
                instance.start_pos[1] = clipped.start[1];
                instance.end_pos[0] = clipped.end[0];
                instance.end_pos[1] = clipped.end[1];
                instance.width = clipped.width;
                start_kept = clipped.start_kept;
                end_kept = clipped.end_kept;
            }
            if (joinable && start_kept) {
                LineInstance& before = instances[*joinable];
                before.joins |= kJoinAtEnd;
                before.next_pos[0] = instance.end_pos[0];
                before.next_pos[1] = instance.end_pos[1];
                instance.joins |= kJoinAtStart;
                instance.prev_pos[0] = before.start_pos[0];
                instance.prev_pos[1] = before.start_pos[1];
            }
            instances.push_back(instance);
            joinable = end_kept ? std::optional<std::size_t>(instances.size() - 1) : std::nullopt;
        }
    }
    return instances;
}

Result<LineRenderer> LineRenderer::new_with_sample_count(const gpu::Device& device, WGPUTextureFormat target_format,
                                                         std::uint32_t sample_count) {
    if (sample_count != 1 && sample_count != 4)
        return unexpected(
            Error::upload("LineRenderer sample_count must be 1 or 4, got " + std::to_string(sample_count)));
    LineRenderer r;
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, kLineShaderLabel,
                                                                shaders::required_text(kLineShaderPath));
    QV_TRY(shader);
    r.shader_ = std::move(*shader);

    auto uniforms = line_uniform_buffer(device, "zk.Vector.Line.Uniform", sizeof(LineUniform));
    QV_TRY(uniforms);
    r.uniform_buffer_ = std::move(*uniforms);

    const WGPUShaderStage both = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    auto layout = gpu::create_bind_group_layout(device, "zk.Vector.Line.BindGroupLayout",
                                                {gpu::buffer_layout_entry(0, both, WGPUBufferBindingType_Uniform)});
    QV_TRY(layout);
    r.layout_ = std::move(*layout);
    auto group = gpu::create_bind_group(device, "zk.Vector.Line.BindGroup", r.layout_,
                                        {gpu::buffer_entry(0, r.uniform_buffer_->buffer())});
    QV_TRY(group);
    r.bind_group_ = std::move(*group);

    auto main_layout = gpu::create_pipeline_layout(device, "zk.Vector.Line.PipelineLayout", {&r.layout_});
    QV_TRY(main_layout);
    gpu::RenderPipelineSpec main_spec =
        line_pipeline_spec("zk.Vector.Line.Pipeline", *main_layout, r.shader_.module, "fs_main");
    main_spec.targets = {{target_format, gpu::alpha_blending(), WGPUColorWriteMask_All}};
    main_spec.multisample.count = sample_count;
    // A refused pipeline is recorded as a degradation by the scoped creator
    // and does not fail construction; its draws then come to nothing.
    if (auto made = gpu::resources::shader_registry::create_render_pipeline_scoped(device, main_spec)) r.pipeline_ = std::move(*made);

    auto pick_uniforms = line_uniform_buffer(device, "zk.Vector.Line.PickUniform", sizeof(PickUniform));
    QV_TRY(pick_uniforms);
    r.pick_uniform_buffer_ = std::move(*pick_uniforms);
    auto pick_layout = gpu::create_bind_group_layout(
        device, "zk.Vector.Line.PickBindGroupLayout",
        {gpu::buffer_layout_entry(0, both, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(3, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform)});
    QV_TRY(pick_layout);
    r.pick_layout_ = std::move(*pick_layout);
    auto pick_group = gpu::create_bind_group(
        device, "zk.Vector.Line.PickBindGroup", r.pick_layout_,
        {gpu::buffer_entry(0, r.uniform_buffer_->buffer()), gpu::buffer_entry(3, r.pick_uniform_buffer_->buffer())});
    QV_TRY(pick_group);
    r.pick_bind_group_ = std::move(*pick_group);

    auto pick_pipeline_layout = gpu::create_pipeline_layout(device, "zk.Vector.Line.PipelineLayout", {&r.pick_layout_});
    QV_TRY(pick_pipeline_layout);
    gpu::RenderPipelineSpec pick_spec =
        line_pipeline_spec("zk.Vector.Line.PickPipeline", *pick_pipeline_layout, r.shader_.module, "fs_pick");
    pick_spec.targets = {{WGPUTextureFormat_R32Uint, std::nullopt, WGPUColorWriteMask_All}};
    if (auto made = gpu::resources::shader_registry::create_render_pipeline_scoped(device, pick_spec))
        r.pick_pipeline_ = std::move(*made);

    auto oit_layout = gpu::create_pipeline_layout(device, "zk.Vector.Line.PipelineLayout", {&r.layout_});
    QV_TRY(oit_layout);
    gpu::RenderPipelineSpec oit_spec =
        line_pipeline_spec("zk.Vector.Line.OITPipeline", *oit_layout, r.shader_.module, "fs_oit", true);
    oit_spec.targets = accumulation_targets();
    oit_spec.depth_stencil = accumulation_depth_state();
    if (auto made = gpu::resources::shader_registry::create_render_pipeline_scoped(device, oit_spec)) r.oit_pipeline_ = std::move(*made);
    return r;
}

Result<void> LineRenderer::upload_lines(const gpu::Device& device, const gpu::Queue& queue,
                                        std::span<const LineInstance> instances) {
    return instances_.upload(device, queue, gpu::bytes_of(instances));
}

Result<void> LineRenderer::render(gpu::RenderPass& pass, const gpu::Queue& queue, const foundation::math::Mat4& transform,
                                  const float viewport_size[2], std::uint32_t instance_count) const {
    const gpu::Buffer* instances = instances_.buffer();
    if (instances == nullptr) return {};
    LineUniform uniform;
    uniform.transform = transform;
    uniform.viewport_size[0] = viewport_size[0];
    uniform.viewport_size[1] = viewport_size[1];
    gpu::write_value(queue, uniform_buffer_->buffer(), uniform);
    gpu::resources::shader_registry::record_shader_use(shader_);
    if (!pipeline_) return {};
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, bind_group_);
    pass.set_vertex_buffer(0, *instances);
    pass.draw(4, instance_count);
    return {};
}

}  // namespace qv::render::vector
