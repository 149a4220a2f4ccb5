// 2-D points drawn as instanced sprites: each point is one instance of a
// four-vertex strip, a clip-space square whose side spans the point's size
// in pixels along the target's longer dimension. Three pipelines share the
// instances: the direct pipeline (alpha blended colour), the transparency
// pipeline (a WeightedOIT's targets) and the pick pipeline (ids into
// r32uint, the whole square of every point). The caller writes the uniform
// (point_uniform_for_target) and draws with the parts below.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/vector/draw_records.hpp"
#include "render/vector/instance_buffer.hpp"
#include "render/vector/line_renderer.hpp"

namespace qv::render::vector {

inline constexpr const char* kPointShaderLabel = "point_instanced.wgsl";

// One point as the vertex stage reads it (44 bytes).
struct PointInstance {
    float position[2];
    float size;  // pixels
    float color[4];
    float rotation;  // radians
    float atlas_offset[2];
    float _unused;
};
static_assert(sizeof(PointInstance) == 44);

// The uniform block of every point draw (112 bytes).
struct PointUniform {
    foundation::math::Mat4 transform = foundation::math::Mat4::identity();
    float viewport_size[2] = {1, 1};
    float pixel_scale = 1.0f;  // pixels per clip-space unit
    std::uint32_t debug_mode = 0;
    float atlas_size[2] = {1, 1};
    std::uint32_t enable_clip_w_scaling = 0;
    std::uint32_t _pad = 0;
    float depth_range[2] = {0.1f, 1000.0f};
    std::uint32_t shape_mode = 0;
    float lod_threshold = 1.0f;
};
static_assert(sizeof(PointUniform) == 112);

// The checks and instances of an upload: coordinates finite, sizes positive
// and finite, colour components finite within [0, 1]; the first failure is
// the Upload error.
Result<std::vector<PointInstance>> point_instances(std::span<const PointDef> points);

class PointRenderer {
public:
    // `color_format` is the direct pipeline's target format. The shape mode
    // and LOD threshold are copied from the global point configuration.
    static Result<PointRenderer> create(const gpu::Device& device, WGPUTextureFormat color_format);

    // Checks the points and puts their instances into the instance buffer;
    // nothing is uploaded when one is refused.
    Result<void> upload_points(const gpu::Device& device, const gpu::Queue& queue, std::span<const PointDef> points);

    // The uniform for a W x H target: positions are clip-space coordinates
    // and a sprite's side spans its size in pixels along the longer side.
    PointUniform uniform_for_target(std::uint32_t width, std::uint32_t height) const;

    const gpu::resources::shader_registry::LabeledShaderModule& shader() const noexcept { return shader_; }
    const gpu::Buffer& uniform_buffer() const noexcept { return uniform_buffer_->buffer(); }
    const gpu::Buffer& pick_uniform_buffer() const noexcept { return pick_uniform_buffer_->buffer(); }
    const gpu::BindGroup& bind_group() const noexcept { return bind_group_; }
    const gpu::BindGroup& pick_bind_group() const noexcept { return pick_bind_group_; }
    // Each empty when the device refused it: the refusal is recorded as a
    // "validation_error" degradation, and draws with it must be skipped.
    const gpu::RenderPipeline& pipeline() const noexcept { return pipeline_; }
    const gpu::RenderPipeline& oit_pipeline() const noexcept { return oit_pipeline_; }
    const gpu::RenderPipeline& pick_pipeline() const noexcept { return pick_pipeline_; }
    // Null before the first upload of at least one point.
    const gpu::Buffer* instance_buffer() const noexcept { return instances_.buffer(); }
    std::uint64_t instance_capacity() const noexcept { return instances_.capacity(); }
    std::uint32_t shape_mode() const noexcept { return shape_mode_; }
    float lod_threshold() const noexcept { return lod_threshold_; }

private:
    PointRenderer() = default;

    gpu::resources::shader_registry::LabeledShaderModule shader_;
    std::optional<gpu::resources::TrackedBuffer> uniform_buffer_;
    gpu::BindGroupLayout layout_;
    std::optional<gpu::resources::TrackedTexture> default_texture_;
    gpu::TextureView default_view_;
    gpu::Sampler sampler_;
    gpu::BindGroup bind_group_;
    gpu::RenderPipeline pipeline_;
    gpu::RenderPipeline oit_pipeline_;
    gpu::BindGroupLayout pick_layout_;
    std::optional<gpu::resources::TrackedBuffer> pick_uniform_buffer_;
    gpu::BindGroup pick_bind_group_;
    gpu::RenderPipeline pick_pipeline_;
    InstanceBuffer instances_{"zk.Vector.Point.InstanceBuffer", sizeof(PointInstance)};
    float depth_range_[2] = {0.1f, 1000.0f};
    bool debug_flags_[4] = {false, false, false, false};
    std::uint32_t shape_mode_ = 0;
    float lod_threshold_ = 1.0f;
    bool clip_w_scaling_ = false;
};

}  // namespace qv::render::vector
