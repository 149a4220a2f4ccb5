// The point cloud the viewer holds: its point records in world coordinates
// (double precision), their GPU instances relative to the render anchor, the
// settings the parameter command changes, and the GPU objects it is drawn
// with. At most one exists; a load that fails leaves the previous one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/math/matrix.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/pointcloud/cloud_camera.hpp"
#include "viewer/pointcloud/cloud_load.hpp"

namespace qv::viewer {

// The GPU objects a cloud is drawn with, made for each load.
struct PointCloudPipeline {
    gpu::ShaderModule shader;
    std::optional<gpu::resources::TrackedBuffer> uniforms;  // "PointCloud.Uniforms", 96 bytes
    gpu::BindGroupLayout bind_group_layout;
    gpu::BindGroup bind_group;
    gpu::PipelineLayout pipeline_layout;
    gpu::RenderPipeline pipeline;
};

// The uniform block of "pointcloud.wgsl", as the draw fills it each frame.
struct PointCloudUniforms {
    float view_proj[16];
    float viewport_size[2];
    float point_size;
    std::uint32_t color_mode;
    std::uint32_t has_rgb;
    std::uint32_t has_intensity;
    std::uint32_t pad[2];
};
static_assert(sizeof(PointCloudUniforms) == 96);

// Builds the shader module, the uniform buffer, the bind group and its
// layouts and the sprite pipeline for targets of `format`. A refused
// uniform buffer is the error; the other objects are created as the device
// gives them.
Result<PointCloudPipeline, std::string> create_point_cloud_pipeline(const gpu::Device& device,
                                                                    WGPUTextureFormat format);

struct PointCloudState {
    std::vector<pointcloud::PointRecord> records;
    // The instances the last culling kept (every point after a load or a
    // repack), as uploaded, and for each the index of its source point.
    std::vector<float> instances;              // CPU copy, 12 floats a point
    std::vector<std::uint32_t> order;
    std::optional<gpu::resources::TrackedBuffer> instance_buffer;  // "PointCloud.InstanceBuffer"
    std::uint32_t instance_count = 0;  // points uploaded by the load
    std::uint32_t visible_count = 0;   // instances drawn: those kept
    foundation::math::DVec3 bounds_min{0.0, 0.0, 0.0};
    foundation::math::DVec3 bounds_max{0.0, 0.0, 0.0};
    foundation::math::DVec3 center{0.0, 0.0, 0.0};
    foundation::math::DVec3 render_anchor{0.0, 0.0, 0.0};
    float extent = 100.0f;
    pointcloud::CloudSettings settings;
    bool has_rgb = false;
    bool has_intensity = false;
    PointCloudPipeline gpu;

    // Loaded, visible, with instances uploaded: what the frame camera and
    // the draw need.
    bool shows() const noexcept { return settings.visible && instance_count > 0 && instance_buffer.has_value(); }
    // Empties the points and releases the instance buffer; settings, bounds,
    // anchor and pipeline stay.
    void clear();
    // Rebuilds the instances around a moved render anchor and rewrites the
    // buffer (nothing to do for a cleared cloud).
    void repack(const gpu::Queue& queue, const foundation::math::DVec3& anchor);
    // Keeps the points inside the view volume of `view_proj` (relative to
    // `anchor`) as the instances and uploads them to the start of the
    // buffer; a cloud wholly outside uploads nothing and draws nothing.
    void cull(const gpu::Queue& queue, const foundation::math::DVec3& anchor, const foundation::math::Mat4& view_proj);
    // Writes the uniform block (the view-projection, the viewport size in
    // pixels, the settings) and draws four strip vertices per kept instance
    // into the open pass; nothing when the cloud does not show.
    void render(gpu::RenderPass& pass, const gpu::Queue& queue, const foundation::math::Mat4& view_proj,
                std::array<float, 2> viewport_size) const;
};

}  // namespace qv::viewer
