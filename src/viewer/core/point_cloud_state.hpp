// The viewer's point cloud: its source points in world coordinates, the
// instances of the points the frame keeps (anchor-relative, culled each
// frame), their GPU buffer, uniform and pipeline, and the draw of one pass.
// Loading a cloud fills it; the frame's secondary paths cull and draw it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/pipelines.hpp"

namespace qv::viewer {

struct PointCloudSourcePoint {
    double x = 0.0, y = 0.0, z = 0.0;
    float elevation_norm = 0.0f;  // 0 to 1
    std::array<float, 3> rgb{};
    float intensity = 0.0f;
    float size = 1.0f;
};
static_assert(sizeof(PointCloudSourcePoint) == 48);

// One drawn point: position relative to the anchor, then its attributes.
struct PointCloudInstance {
    std::array<float, 3> position{};
    float elevation_norm = 0.0f;
    std::array<float, 3> rgb{};
    float intensity = 0.0f;
    float size = 1.0f;
    float pad[3] = {0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(PointCloudInstance) == 48);

// The WGSL `Uniforms` block.
struct PointCloudUniforms {
    math::Mat4 view_proj = math::Mat4::identity();
    std::array<float, 2> viewport_size{1.0f, 1.0f};
    float point_size = 1.0f;
    std::uint32_t color_mode = 0;  // 0 elevation, 1 rgb, 2 intensity
    std::uint32_t has_rgb = 0;
    std::uint32_t has_intensity = 0;
    std::uint32_t pad[2] = {0, 0};
};
static_assert(sizeof(PointCloudUniforms) == 96);

// Stride 48 per instance: locations 0 position, 1 elevation, 2 rgb,
// 3 intensity, 4 size.
gpu::VertexBufferLayout point_instance_layout();

// "PointCloud.BindGroupLayout" (the uniform block) and "PointCloud.Pipeline"
// for targets of `format`: a triangle strip per instance, alpha blended,
// no depth. A refused pipeline is recorded and left out.
struct PointCloudPipeline {
    gpu::BindGroupLayout layout;
    std::optional<gpu::RenderPipeline> pipeline;
};
Result<PointCloudPipeline> create_point_cloud_pipeline(const gpu::Device& device, WGPUTextureFormat format);

struct PointCloudState {
    std::vector<PointCloudSourcePoint> points;
    std::vector<PointCloudInstance> instances;
    std::vector<std::uint32_t> visible_indices;
    std::uint32_t visible_count = 0;
    bool visible = true;
    float point_size = 4.0f;
    std::uint8_t color_mode = 0;
    bool has_rgb = false;
    bool has_intensity = false;
    std::optional<resources::TrackedBuffer> instance_buffer;
    std::optional<resources::TrackedBuffer> uniform_buffer;  // "PointCloud.Uniforms"
    gpu::BindGroup bind_group;                               // "PointCloud.BindGroup"
    gpu::RenderPipeline pipeline;                            // "PointCloud.Pipeline"

    // Draws the visible instances into the open pass: nothing unless the
    // cloud is visible, has points and owns an instance buffer.
    void render(gpu::RenderPass& pass, const gpu::Queue& queue, const math::Mat4& view_proj,
                std::array<float, 2> viewport_size) const;
};

}  // namespace qv::viewer
