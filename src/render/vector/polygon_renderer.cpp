#include "render/vector/polygon_renderer.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "foundation/util/number_text.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "mesh/polygon_fill/polygon_fill.hpp"
#include "render/vector/instance_buffer.hpp"
#include "shaders/library.hpp"

namespace qv::render::vector {

namespace {

constexpr std::string_view kPolygonShaderPath = "src/shaders/vector/polygon_fill.wgsl";
// Rings are straight edges, so the curve tolerance never cuts anything.
constexpr float kPolygonFillTolerance = 0.1f;

gpu::VertexBufferLayout polygon_vertex_layout() {
    return {sizeof(PolygonVertex),
            WGPUVertexStepMode_Vertex,
            {{WGPUVertexFormat_Float32x2, 0, 0}, {WGPUVertexFormat_Float32x2, 8, 1}, {WGPUVertexFormat_Float32x4, 16, 2}}};
}

void add_ring(mesh::polygon_fill::OutlinePath& path, const qv::vector::store::VectorRing& ring) {
    mesh::polygon_fill::Contour& contour = path.contours.emplace_back();
    contour.start = {ring[0][0], ring[0][1]};
    contour.segments.reserve(ring.size() - 1);
    for (std::size_t k = 1; k < ring.size(); ++k)
        contour.segments.push_back({mesh::polygon_fill::SegmentKind::Line, {}, {}, {ring[k][0], ring[k][1]}});
}

Result<void> validate_packed(const PackedPolygon& packed) {
    if (packed.vertices.empty()) return unexpected(Error::upload("Empty vertex array"));
    if (packed.indices.empty()) return unexpected(Error::upload("Empty index array"));
    if (packed.indices.size() % 3 != 0)
        return unexpected(Error::upload("Index count " + std::to_string(packed.indices.size()) +
                                        " is not divisible by 3 (not triangles)"));
    const std::size_t count = packed.vertices.size();
    for (std::size_t i = 0; i < packed.indices.size(); ++i) {
        if (packed.indices[i] >= count)
            return unexpected(Error::upload("Index " + std::to_string(packed.indices[i]) + " at position " +
                                            std::to_string(i) + " exceeds vertex count " + std::to_string(count)));
    }
    for (std::size_t i = 0; i < count; ++i) {
        const auto& p = packed.vertices[i].position;
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
            return unexpected(Error::upload("Vertex " + std::to_string(i) + " has non-finite position: (" +
                                            foundation::util::plain_number(p[0]) + ", " + foundation::util::plain_number(p[1]) + ")"));
    }
    return {};
}

// A buffer of max(minimum, 2 count) records (no more than the device's
// largest buffer holds), made when `count` outgrows `capacity`.
Result<void> grow_buffer(const gpu::Device& device, const char* label, WGPUBufferUsage usage, std::uint64_t count,
                         std::uint64_t record_size, std::uint64_t minimum,
                         std::optional<gpu::resources::TrackedBuffer>& buffer, std::uint64_t& capacity) {
    if (buffer && count <= capacity) return {};
    auto limits = gpu::device_limits(device);
    QV_TRY(limits);
    const std::optional<std::uint64_t> grown = grown_capacity(count, minimum, limits->max_buffer_size / record_size);
    if (!grown)
        return unexpected(Error::budget(std::string(label) + " of " + std::to_string(count) +
                                        " records exceeds the device's largest buffer of " +
                                        std::to_string(limits->max_buffer_size) + " bytes"));
    auto made = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{.label = label, .size = *grown * record_size, .usage = usage | WGPUBufferUsage_CopyDst});
    if (!made) return unexpected(std::move(made).error());
    buffer = std::move(*made);
    capacity = *grown;
    return {};
}

}  // namespace

PackedPolygon concatenate_packed(std::span<const PackedPolygon> polygons) {
    std::size_t vertex_count = 0;
    std::size_t index_count = 0;
    for (const PackedPolygon& p : polygons) {
        vertex_count += p.vertices.size();
        index_count += p.indices.size();
    }
    PackedPolygon all;
    all.vertices.reserve(vertex_count);
    all.indices.reserve(index_count);
    for (const PackedPolygon& p : polygons) {
        const auto base = static_cast<std::uint32_t>(all.vertices.size());
        all.vertices.insert(all.vertices.end(), p.vertices.begin(), p.vertices.end());
        for (const std::uint32_t i : p.indices) all.indices.push_back(base + i);
    }
    return all;
}

Result<PolygonRenderer> PolygonRenderer::new_with_sample_count(const gpu::Device& device,
                                                               WGPUTextureFormat target_format,
                                                               std::uint32_t sample_count) {
    if (sample_count != 1 && sample_count != 4)
        return unexpected(
            Error::upload("PolygonRenderer sample_count must be 1 or 4, got " + std::to_string(sample_count)));
    PolygonRenderer r;
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, kPolygonShaderLabel,
                                                                shaders::required_text(kPolygonShaderPath));
    QV_TRY(shader);
    r.shader_ = std::move(*shader);

    auto uniforms =
        gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer("zk.Vector.Polygon.Uniform", sizeof(PolygonUniform)));
    QV_TRY(uniforms);
    r.uniform_buffer_ = std::move(*uniforms);

    const WGPUShaderStage both = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    auto layout = gpu::create_bind_group_layout(device, "zk.Vector.Polygon.BindGroupLayout",
                                                {gpu::buffer_layout_entry(0, both, WGPUBufferBindingType_Uniform)});
    QV_TRY(layout);
    r.layout_ = std::move(*layout);
    auto group = gpu::create_bind_group(device, "zk.Vector.Polygon.BindGroup", r.layout_,
                                        {gpu::buffer_entry(0, r.uniform_buffer_->buffer())});
    QV_TRY(group);
    r.bind_group_ = std::move(*group);

    auto pipeline_layout = gpu::create_pipeline_layout(device, "zk.Vector.Polygon.PipelineLayout", {&r.layout_});
    QV_TRY(pipeline_layout);
    gpu::RenderPipelineSpec spec;
    spec.label = "zk.Vector.Polygon.Pipeline";
    spec.layout = std::move(*pipeline_layout);
    spec.vertex = {r.shader_.module, "vs_main", {}};
    spec.vertex_buffers = {polygon_vertex_layout()};
    spec.fragment = gpu::ShaderStage{r.shader_.module, "fs_main", {}};
    spec.topology = WGPUPrimitiveTopology_TriangleList;
    spec.front_face = WGPUFrontFace_CCW;
    spec.cull = WGPUCullMode_None;
    spec.targets = {{target_format, gpu::alpha_blending(), WGPUColorWriteMask_All}};
    spec.multisample.count = sample_count;
    // A refused pipeline is recorded as a degradation by the scoped creator
    // and does not fail construction; its draws then come to nothing.
    if (auto made = gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec)) r.pipeline_ = std::move(*made);
    return r;
}

Result<PackedPolygon> PolygonRenderer::vavadovote_polygon(const qv::vector::store::PolygonDef& polygon) {
    if (polygon.exterior.size() < 3) return unexpected(Error::upload("Polygon exterior must have at least 3 vertices"));
    mesh::polygon_fill::OutlinePath path;
    add_ring(path, polygon.exterior);
    for (const auto& hole : polygon.holes) {
        if (hole.size() < 3) return unexpected(Error::upload("Polygon hole must have at least 3 vertices"));
        add_ring(path, hole);
    }
    mesh::polygon_fill::PolygonFillVertices vertices(polygon.style.fill_color);
    auto indices = mesh::polygon_fill::fill_even_odd(path, kPolygonFillTolerance, vertices);
    if (!indices) return unexpected(Error::upload("Polygon vavadovotion failed: " + indices.error().message()));
    PackedPolygon packed{std::move(vertices.vertices), std::move(*indices)};
    QV_TRY(validate_packed(packed));
    return packed;
}

Result<void> PolygonRenderer::upload_polygons(const gpu::Device& device, const gpu::Queue& queue,
                                              std::span<const PackedPolygon> polygons) {
    if (polygons.empty()) return {};
    std::uint64_t vertex_count = 0;
    std::uint64_t index_count = 0;
    for (const PackedPolygon& p : polygons) {
        vertex_count += p.vertices.size();
        index_count += p.indices.size();
    }
    QV_TRY(grow_buffer(device, "zk.Vector.Polygon.VertexBuffer", WGPUBufferUsage_Vertex, vertex_count,
                       sizeof(PolygonVertex), kMinPolygonVertexCapacity, vertices_, vertex_capacity_));
    QV_TRY(grow_buffer(device, "zk.Vector.Polygon.IndexBuffer", WGPUBufferUsage_Index, index_count,
                       sizeof(std::uint32_t), kMinPolygonIndexCapacity, indices_, index_capacity_));
    // Both counts now fit a device buffer, so the vertex numbers fit a u32.
    const PackedPolygon all = concatenate_packed(polygons);
    if (!all.vertices.empty())
        gpu::write_buffer(queue, vertices_->buffer(), 0, gpu::bytes_of(std::span<const PolygonVertex>(all.vertices)));
    if (!all.indices.empty())
        gpu::write_buffer(queue, indices_->buffer(), 0, gpu::bytes_of(std::span<const std::uint32_t>(all.indices)));
    return {};
}

Result<void> PolygonRenderer::render(gpu::RenderPass& pass, const gpu::Queue& queue, const foundation::math::Mat4& transform,
                                     const std::array<float, 4>& fill_color, float stroke_width,
                                     const std::array<float, 4>& stroke_color, std::uint32_t index_count) const {
    if (!vertices_ || !indices_) return {};
    gpu::resources::shader_registry::record_shader_use(shader_);
    PolygonUniform uniform;
    uniform.transform = transform;
    for (int k = 0; k < 4; ++k) {
        uniform.fill_color[k] = fill_color[k];
        uniform.stroke_color[k] = stroke_color[k];
    }
    uniform.stroke_width = stroke_width;
    gpu::write_value(queue, uniform_buffer_->buffer(), uniform);
    if (!pipeline_) return {};
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, bind_group_);
    pass.set_vertex_buffer(0, vertices_->buffer());
    pass.set_index_buffer(indices_->buffer(), WGPUIndexFormat_Uint32);
    pass.draw_indexed(index_count);
    return {};
}

}  // namespace qv::render::vector
