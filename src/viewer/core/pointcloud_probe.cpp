#include "viewer/core/pointcloud_probe.hpp"

#ifdef QUARVEX_VIEWER_TEST_HOOKS

#include <cstring>
#include <utility>

#include "gpu/readback/texture_formats.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "viewer/core/pointcloud_state.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

Result<std::vector<std::uint8_t>> draw_point_cloud_probe(const Viewer& viewer, std::uint32_t width,
                                                         std::uint32_t height) {
    const auto& cloud = viewer.point_cloud();
    if (!cloud || !cloud->shows()) return unexpected(Error::invalid_argument("no visible point cloud to draw"));
    const PointCloudState& pc = *cloud;
    const WGPUTextureFormat format = viewer.surface_config().format;
    if (!gpu::readback::is_rgba8_family(format))
        return unexpected(Error::unsupported("the probe reads RGBA8/BGRA8 targets only"));

    gpu::TextureSpec spec;
    spec.label = "PointCloud.Probe";
    spec.size = {width, height, 1};
    spec.format = format;
    spec.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    auto target = gpu::resources::tracked_create_texture(viewer.device(), spec);
    if (!target) return unexpected(std::move(target).error());

    // The instances are offsets from the cloud's own anchor.
    camera::FrameCamera camera = viewer.selected_frame_camera();
    camera.anchor.origin = pc.render_anchor;
    PointCloudUniforms u{};
    const foundation::math::Mat4 view_proj = camera.view_projection(width, height);
    std::memcpy(u.view_proj, view_proj.data(), sizeof(u.view_proj));
    u.viewport_size[0] = static_cast<float>(width);
    u.viewport_size[1] = static_cast<float>(height);
    u.point_size = pc.settings.point_size;
    u.color_mode = static_cast<std::uint32_t>(pc.settings.color_mode);
    u.has_rgb = pc.has_rgb ? 1u : 0u;
    u.has_intensity = pc.has_intensity ? 1u : 0u;
    gpu::write_value(viewer.queue(), pc.gpu.uniforms->buffer(), u);

    gpu::CommandEncoder encoder = gpu::create_command_encoder(viewer.device(), "PointCloud.Probe");
    {
        gpu::RenderPassSpec pass_spec;
        pass_spec.label = "PointCloud.Probe";
        gpu::ColorAttachment colour;
        colour.view = target->create_view();
        colour.load = WGPULoadOp_Clear;
        colour.store = WGPUStoreOp_Store;
        colour.clear = gpu::Color{0.0, 0.0, 0.0, 0.0};
        pass_spec.colors.push_back(std::move(colour));
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, pass_spec);
        pass.set_pipeline(pc.gpu.pipeline);
        pass.set_bind_group(0, pc.gpu.bind_group);
        pass.set_vertex_buffer(0, pc.instance_buffer->buffer());
        pass.draw(4, pc.visible_count);
        pass.end();
    }
    auto commands = gpu::finish_commands(viewer.device(), encoder);
    if (!commands) return unexpected(std::move(commands).error());
    gpu::submit(viewer.queue(), {&*commands});

    auto bytes = gpu::readback::read_texture_tight(viewer.device(), viewer.queue(), *target, width, height, format);
    if (!bytes) return bytes;
    if (gpu::readback::is_bgra8(format))
        for (std::size_t i = 0; i + 3 < bytes->size(); i += 4) std::swap((*bytes)[i], (*bytes)[i + 2]);
    return bytes;
}

}  // namespace qv::viewer

#endif
