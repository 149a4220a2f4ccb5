// Polylines drawn as anti-aliased strokes whose width is given in screen
// pixels. Every segment is one instance that the vertex stage widens into a
// four-vertex strip; three pipelines share the instances: the colour
// pipeline (alpha blended into the caller's format, 1 or 4 samples), the
// pick pipeline (segment ids into r32uint) and the transparency pipeline
// (weighted blended accumulation into a WeightedOIT's targets). The pick
// and transparency draws are recorded by the caller from the parts below.
#pragma once

#include <cstddef>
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
#include "render/vector/draw_records.hpp"
#include "render/vector/instance_buffer.hpp"

namespace qv::render::vector {

inline constexpr const char* kLineShaderLabel = "line_aa.wgsl";

// One segment as the vertex stage reads it (80 bytes).
struct LineInstance {
    float start_pos[2];
    float end_pos[2];
    float width;  // pixels
    float color[4];
    float miter_limit;
    float _zero[2];
    // For the transparency draw's joins: the far ends of the segments before
    // and after this one in its polyline, read where `joins` says (bit 0 at
    // the start, bit 1 at the end). Each side of a join covers the pixels on
    // its side of the bisector, so a polyline covers every pixel once.
    float prev_pos[2];
    float next_pos[2];
    std::uint32_t joins;
    std::uint32_t _pad[3];
};
static_assert(sizeof(LineInstance) == 80);

inline constexpr std::uint32_t kJoinAtStart = 1;
inline constexpr std::uint32_t kJoinAtEnd = 2;

// The pixel frame of an identity-transformed draw: positions are clip
// coordinates, and a W x H target scales them by W / 2 and H / 2.
struct LineView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

enum class CapStyle : std::uint32_t { Butt = 0, Round = 1, Square = 2 };
enum class JoinStyle : std::uint32_t { Miter = 0, Bevel = 1, Round = 2 };

// The uniform block of every line draw (128 bytes).
struct LineUniform {
    foundation::math::Mat4 transform = foundation::math::Mat4::identity();
    float stroke_color[4] = {1, 1, 1, 1};
    float stroke_width = 1.0f;  // the least width of every instance
    float _pad_a = 0.0f;
    float viewport_size[2] = {1, 1};
    float miter_limit = 4.0f;
    std::uint32_t cap_style = static_cast<std::uint32_t>(CapStyle::Round);
    std::uint32_t join_style = static_cast<std::uint32_t>(JoinStyle::Round);
    float _pad0 = 0.0f;
    float _pad1 = 0.0f;
    float _pad_tail[3] = {0, 0, 0};
};
static_assert(sizeof(LineUniform) == 128);

// The base id the pick draw adds each instance's index to.
struct PickUniform {
    std::uint32_t pick_id = 0;
    std::uint32_t _pad[3] = {0, 0, 0};
};
static_assert(sizeof(PickUniform) == 16);

// One instance per segment of at least 1e-6 in length, in order; a
// polyline of fewer than two points, or with a non-finite point, fails the
// whole list. With a view, each segment is first clipped in double
// precision to the view grown by the stroke width (a segment wholly outside
// becomes an empty instance, so the instance numbering stays), and a stroke
// so wide that it covers the whole view becomes one that spans it: what
// reaches the GPU is within a few view sizes of the view, so float vertex
// arithmetic draws it whole at any coordinate scale. Consecutive kept
// segments of a polyline are joined.
Result<std::vector<LineInstance>> pack_polylines(std::span<const PolylineDef> polylines,
                                                 std::optional<LineView> view = std::nullopt);

class LineRenderer {
public:
    // A sample count other than 1 or 4 is refused before any GPU object.
    static Result<LineRenderer> new_with_sample_count(const gpu::Device& device, WGPUTextureFormat target_format,
                                                      std::uint32_t sample_count);

    Result<void> upload_lines(const gpu::Device& device, const gpu::Queue& queue,
                              std::span<const LineInstance> instances);

    // Writes the uniform (round caps and joins, least width 1) and draws
    // instances [0, instance_count) with the colour pipeline; nothing before
    // the first upload.
    Result<void> render(gpu::RenderPass& pass, const gpu::Queue& queue, const foundation::math::Mat4& transform,
                        const float viewport_size[2], std::uint32_t instance_count) const;

    const gpu::resources::shader_registry::LabeledShaderModule& shader() const noexcept { return shader_; }
    const gpu::Buffer& uniform_buffer() const noexcept { return uniform_buffer_->buffer(); }
    const gpu::Buffer& pick_uniform_buffer() const noexcept { return pick_uniform_buffer_->buffer(); }
    const gpu::BindGroup& bind_group() const noexcept { return bind_group_; }
    const gpu::BindGroup& pick_bind_group() const noexcept { return pick_bind_group_; }
    // Each empty when the device refused it: the refusal is recorded as a
    // "validation_error" degradation, and draws with it must be skipped.
    const gpu::RenderPipeline& pipeline() const noexcept { return pipeline_; }
    const gpu::RenderPipeline& pick_pipeline() const noexcept { return pick_pipeline_; }
    const gpu::RenderPipeline& oit_pipeline() const noexcept { return oit_pipeline_; }
    // Null before the first upload.
    const gpu::Buffer* instance_buffer() const noexcept { return instances_.buffer(); }
    std::uint64_t instance_capacity() const noexcept { return instances_.capacity(); }

private:
    LineRenderer() = default;

    gpu::resources::shader_registry::LabeledShaderModule shader_;
    std::optional<gpu::resources::TrackedBuffer> uniform_buffer_;
    gpu::BindGroupLayout layout_;
    gpu::BindGroup bind_group_;
    gpu::RenderPipeline pipeline_;
    std::optional<gpu::resources::TrackedBuffer> pick_uniform_buffer_;
    gpu::BindGroupLayout pick_layout_;
    gpu::BindGroup pick_bind_group_;
    gpu::RenderPipeline pick_pipeline_;
    gpu::RenderPipeline oit_pipeline_;
    InstanceBuffer instances_{"zk.Vector.Line.InstanceBuffer", sizeof(LineInstance)};
};

}  // namespace qv::render::vector
