// Polygons with holes filled from CPU triangles: each polygon is filled
// under the even-odd rule into triangles whose vertices carry its fill
// colour, all polygons of an upload share one vertex and one index buffer,
// and one indexed draw with alpha blending fills them in upload order (later
// over earlier). No outlines.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "mesh/polygon_fill/fill_vertices.hpp"
#include "vector/store/vector_definitions.hpp"

namespace qv::render::vector {

inline constexpr const char* kPolygonShaderLabel = "polygon_fill.wgsl";
inline constexpr std::uint64_t kMinPolygonVertexCapacity = 1024;
inline constexpr std::uint64_t kMinPolygonIndexCapacity = 3072;

using PolygonVertex = mesh::polygon_fill::PolygonVertex;

// One polygon's triangles: a triangle list over its own vertices from 0.
struct PackedPolygon {
    std::vector<PolygonVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// The polygons as one: vertices in polygon order, each polygon's indices
// offset by the vertices before it. The caller keeps the total vertex count
// within the u32 range.
PackedPolygon concatenate_packed(std::span<const PackedPolygon> polygons);

// The uniform block of the draw (112 bytes); the shader reads the transform
// only.
struct PolygonUniform {
    foundation::math::Mat4 transform = foundation::math::Mat4::identity();
    float fill_color[4] = {0, 0, 0, 0};
    float stroke_color[4] = {0, 0, 0, 0};
    float stroke_width = 0.0f;
    float _pad[3] = {0, 0, 0};
};
static_assert(sizeof(PolygonUniform) == 112);

class PolygonRenderer {
public:
    // A sample count other than 1 or 4 is refused before any GPU object.
    static Result<PolygonRenderer> new_with_sample_count(const gpu::Device& device, WGPUTextureFormat target_format,
                                                         std::uint32_t sample_count);

    // The exterior then the holes as one even-odd path (so holes are cut
    // whichever way a ring runs), points as given; Upload errors for rings
    // of fewer than three points, a refused fill and a result that is not a
    // valid finite triangle list.
    static Result<PackedPolygon> vavadovote_polygon(const qv::vector::store::PolygonDef& polygon);

    // Concatenates the polygons (indices offset by the vertices before
    // them). A buffer too small is replaced by one of twice the need (at
    // least 1024 vertices, 3072 indices); one that fits is written in place.
    // More than the device's largest buffer holds is a Budget error before
    // anything is allocated; a refused creation is returned, and a buffer
    // already replaced stays replaced.
    Result<void> upload_polygons(const gpu::Device& device, const gpu::Queue& queue,
                                 std::span<const PackedPolygon> polygons);

    // Writes the uniform and draws the first `index_count` indices; nothing
    // before the first upload.
    Result<void> render(gpu::RenderPass& pass, const gpu::Queue& queue, const foundation::math::Mat4& transform,
                        const std::array<float, 4>& fill_color, float stroke_width,
                        const std::array<float, 4>& stroke_color, std::uint32_t index_count) const;

    const gpu::resources::shader_registry::LabeledShaderModule& shader() const noexcept { return shader_; }
    // Empty when the device refused it (recorded as a "validation_error"
    // degradation); draws then come to nothing.
    const gpu::RenderPipeline& pipeline() const noexcept { return pipeline_; }
    // Null before the first upload that needs them.
    const gpu::Buffer* vertex_buffer() const noexcept { return vertices_ ? &vertices_->buffer() : nullptr; }
    const gpu::Buffer* index_buffer() const noexcept { return indices_ ? &indices_->buffer() : nullptr; }
    std::uint64_t vertex_capacity() const noexcept { return vertex_capacity_; }
    std::uint64_t index_capacity() const noexcept { return index_capacity_; }

private:
    PolygonRenderer() = default;

    gpu::resources::shader_registry::LabeledShaderModule shader_;
    std::optional<gpu::resources::TrackedBuffer> uniform_buffer_;
    gpu::BindGroupLayout layout_;
    gpu::BindGroup bind_group_;
    gpu::RenderPipeline pipeline_;
    std::optional<gpu::resources::TrackedBuffer> vertices_;
    std::optional<gpu::resources::TrackedBuffer> indices_;
    std::uint64_t vertex_capacity_ = 0;
    std::uint64_t index_capacity_ = 0;
};

}  // namespace qv::render::vector
