// The viewer's side of its sky: the sky camera of the frame camera, and the
// frame's and the snapshot's sky passes handed to the sky manager with it.
#include "viewer/core/geometry_manager.hpp"
#include "viewer/core/geometry_passes.hpp"
#include "viewer/core/mesh_manager.hpp"
#include "viewer/core/sky_fog_passes.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/viewer.hpp"
#ifdef QUARVEX_VIEWER_TEST_HOOKS
#include "gpu/webgpu/sync.hpp"
#include "viewer/core/test_picture.hpp"
#include "viewer/core/viewer_test_hooks.hpp"
#endif

namespace qv::viewer {

SkyCamera SkyFogPasses::sky_camera_for(const Viewer& v, std::uint32_t width, std::uint32_t height) {
    const camera::FrameCamera frame = v.current_frame_camera();
    SkyCamera camera;
    camera.view = v.frame_view_matrix();
    camera.proj = v.frame_projection(width, height, false);
    camera.inv_view = foundation::math::inverse(camera.view);
    camera.inv_proj = foundation::math::inverse(camera.proj);
    camera.eye_position = {static_cast<float>(frame.eye[0] - v.anchor_.origin[0]),
                           static_cast<float>(frame.eye[1] - v.anchor_.origin[1]),
                           static_cast<float>(frame.eye[2] - v.anchor_.origin[2]), 0.0f};
    camera.size = {static_cast<float>(width), static_cast<float>(height), 1.0f / static_cast<float>(width),
                   1.0f / static_cast<float>(height)};
    return camera;
}

void SkyFogPasses::render_sky(Viewer& v, const gpu::CommandEncoder& encoder) {
    const Target* output = v.targets_.find("viewer.sky.output");
    if (!v.sky_->resources() || !output) return;
    v.sky_->render(encoder, v.device(), v.queue(), *output, SkyFogPasses::sky_camera_for(v, output->width(), output->height()),
                 v.lighting().sky_sun_dir, v.lighting().night_instance_count);
}

void SkyFogPasses::render_snapshot_sky(Viewer& v, const gpu::CommandEncoder& encoder, std::uint32_t width, std::uint32_t height) {
    v.sky_->render_snapshot(encoder, v.device(), v.queue(), width, height, SkyFogPasses::sky_camera_for(v, width, height),
                          v.lighting().night_instance_count);
}

void Viewer::present_sky_output(const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                const gpu::TextureView* depth) {
    const Target* output = targets_.find("viewer.sky.output");
    if (!output) return;
    sky_->present_output(encoder, device(), *output, target, depth);
}

#ifdef QUARVEX_VIEWER_TEST_HOOKS
Result<std::vector<std::uint8_t>> ViewerTestHooks::sky_presentation_for_test(bool with_depth,
                                                                    const std::array<double, 4>& clear) {
    const std::uint32_t w = v.surface_config_.width, h = v.surface_config_.height;
    auto colour = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("viewer.test.sky", w, h, v.surface_config_.format,
                                  WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment));
    if (!colour) return unexpected(std::move(colour).error());
    const Target* depth = v.targets_.find("viewer.gbuf.z");
    if (with_depth && !depth) return unexpected(Error::unsupported("no depth target"));
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "viewer.test.sky");
    clear_colour_target(encoder, colour->create_view(), {clear[0], clear[1], clear[2], clear[3]},
                        "viewer.test.sky.clear");
    v.present_sky_output(encoder, colour->create_view(), with_depth ? &depth->view : nullptr);
    return submit_and_read_opaque(device(), queue(), encoder, *colour);
}

Result<std::vector<std::uint8_t>> ViewerTestHooks::snapshot_sky_picture_for_test(bool with_depth,
                                                                        const std::array<double, 4>& clear,
                                                                        std::uint32_t& width, std::uint32_t& height) {
    if (!v.sky_->snapshot_resources()) return unexpected(Error::unsupported("no snapshot sky"));
    if (with_depth && (!v.geometry_manager_->shadow_depth() || !v.geometry_manager_->shadow_depth()->pipeline || !v.mesh_manager_->mesh().vertex_buffer))
        return unexpected(Error::unsupported("no mesh to draw a depth from"));
    const std::uint32_t w = v.sky_->snapshot_resources()->width, h = v.sky_->snapshot_resources()->height;
    width = w;
    height = h;
    auto colour = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("viewer.test.snapshot_sky", w, h, v.surface_config_.format,
                                  WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment));
    if (!colour) return unexpected(std::move(colour).error());
    auto depth = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("viewer.test.snapshot_sky.depth", w, h, WGPUTextureFormat_Depth32Float,
                                  WGPUTextureUsage_RenderAttachment));
    if (!depth) return unexpected(std::move(depth).error());
    // The mesh's depth alone, as a terrain snapshot leaves it: drawn with
    // the depth-only pipeline through the frame camera at the snapshot size.
    const std::array<foundation::math::Mat4, 2> matrices{v.frame_projection(w, h, false) * v.frame_view_matrix(),
                                             v.object_model_matrix()};
    auto matrix_buffer = gpu::resources::tracked_create_buffer_init(
        device(), gpu::BufferInitSpec{"viewer.test.snapshot_sky.camera", gpu::bytes_of(matrices),
                                      WGPUBufferUsage_Uniform});
    if (!matrix_buffer) return unexpected(std::move(matrix_buffer).error());
    std::optional<gpu::BindGroup> depth_group;
    if (with_depth) {
        auto group = gpu::create_bind_group(device(), "viewer.test.snapshot_sky.bg", v.geometry_manager_->shadow_depth()->layout,
                                            {gpu::buffer_entry(0, matrix_buffer->buffer())});
        if (!group) return unexpected(std::move(group).error());
        depth_group = std::move(*group);
    }
    const gpu::TextureView depth_view = depth->create_view();
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "viewer.test.snapshot_sky");
    {
        clear_colour_target(encoder, colour->create_view(), {clear[0], clear[1], clear[2], clear[3]},
                            "viewer.test.snapshot_sky.scene");
        if (depth_group) {
            gpu::RenderPassSpec depth_spec;
            depth_spec.label = "viewer.test.snapshot_sky.depth";
            gpu::DepthAttachment d;
            d.view = depth_view;
            depth_spec.depth = d;
            gpu::RenderPass pass = gpu::begin_render_pass(encoder, depth_spec);
            GeometryPasses::draw_mesh(v, pass, *v.geometry_manager_->shadow_depth()->pipeline, *depth_group);
            pass.end();
        }
    }
    v.sky_->present_snapshot(encoder, colour->create_view(), with_depth ? &depth_view : nullptr);
    return submit_and_read_opaque(device(), queue(), encoder, *colour);
}
#endif

}  // namespace qv::viewer
