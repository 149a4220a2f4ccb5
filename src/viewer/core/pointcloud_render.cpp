// The point cloud's draw in a pass of the frame.
#include <algorithm>

#include "gpu/webgpu/buffers.hpp"
#include "viewer/core/pointcloud_state.hpp"

namespace qv::viewer {

void PointCloudState::render(gpu::RenderPass& pass, const gpu::Queue& queue, const foundation::math::Mat4& view_proj,
                             std::array<float, 2> viewport_size) const {
    if (!shows() || records.empty() || visible_count == 0 || !gpu.uniforms || !gpu.pipeline || !gpu.bind_group)
        return;
    PointCloudUniforms u{};
    std::copy(view_proj.begin(), view_proj.end(), u.view_proj);
    u.viewport_size[0] = viewport_size[0];
    u.viewport_size[1] = viewport_size[1];
    u.point_size = settings.point_size;
    u.color_mode = static_cast<std::uint32_t>(settings.color_mode);
    u.has_rgb = has_rgb ? 1u : 0u;
    u.has_intensity = has_intensity ? 1u : 0u;
    gpu::write_value(queue, gpu.uniforms->buffer(), u);
    pass.set_pipeline(gpu.pipeline);
    pass.set_bind_group(0, gpu.bind_group);
    pass.set_vertex_buffer(0, instance_buffer->buffer());
    pass.draw(4, visible_count);
}

}  // namespace qv::viewer
