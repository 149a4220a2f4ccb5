// The sky of a frame: the camera and parameter blocks, the compute pass
// over the sky texture, and its presentation into a colour target.
#include <algorithm>

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "foundation/core/degradation.hpp"
#include "viewer/core/viewer.hpp"
#ifdef QUARVEX_VIEWER_TEST_HOOKS
#include "gpu/webgpu/sync.hpp"
#include "viewer/core/test_picture.hpp"
#endif

namespace qv::viewer {

namespace {

// One presentation pass of a sky texture (through `group`) into a colour
// target: depth-tested against the far plane over `depth`, else everywhere.
void record_sky_present(const gpu::CommandEncoder& encoder, std::string_view label, const SkyResources& sky,
                        const gpu::BindGroup& group, const gpu::TextureView& target, const gpu::TextureView* depth) {
    const std::optional<gpu::RenderPipeline>& pipeline = depth ? sky.depth_pipeline : sky.flat_pipeline;
    if (!pipeline) return;
    gpu::RenderPassSpec spec;
    spec.label = std::string(label);
    gpu::ColorAttachment colour;
    colour.view = target;
    colour.load = WGPULoadOp_Load;
    colour.store = WGPUStoreOp_Store;
    spec.colors.push_back(std::move(colour));
    if (depth) {
        gpu::DepthAttachment attachment;
        attachment.view = *depth;
        attachment.depth_load = WGPULoadOp_Load;
        attachment.depth_store = WGPUStoreOp_Store;
        spec.depth = attachment;
    }
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3, 1);
    pass.end();
}

}  // namespace

SkyCamera Viewer::sky_camera_for(std::uint32_t width, std::uint32_t height) const {
    const FrameCamera frame = current_frame_camera();
    SkyCamera camera;
    camera.view = frame_view_matrix();
    camera.proj = frame_projection(width, height, false);
    camera.inv_view = math::inverse(camera.view);
    camera.inv_proj = math::inverse(camera.proj);
    camera.eye_position = {static_cast<float>(frame.eye[0] - anchor_.origin[0]),
                           static_cast<float>(frame.eye[1] - anchor_.origin[1]),
                           static_cast<float>(frame.eye[2] - anchor_.origin[2]), 0.0f};
    camera.size = {static_cast<float>(width), static_cast<float>(height), 1.0f / static_cast<float>(width),
                   1.0f / static_cast<float>(height)};
    return camera;
}

void Viewer::render_sky(const gpu::CommandEncoder& encoder) {
    const Target* output = targets_.find("viewer.sky.output");
    if (!sky_ || !output) return;
    const std::uint32_t width = output->width(), height = output->height();
    gpu::write_value(queue(), sky_->camera.buffer(), sky_camera_for(width, height));
    gpu::write_value(queue(), sky_->params.buffer(), frame_sky_params(sky_settings_, lighting_.sky_sun_dir));

    if (!sky_bind_group0_) {
        auto group = gpu::create_bind_group(device(), "viewer.sky.bg0", sky_->layout0,
                                            {gpu::buffer_entry(0, sky_->params.buffer()),
                                             gpu::view_entry(1, output->view)});
        if (!group) {
            print_line_err("[viewer] failed to build sky bind group: " + group.error().display());
            return;
        }
        sky_bind_group0_ = std::move(*group);
    }
    if (!sky_bind_group1_) {
        auto group = gpu::create_bind_group(device(), "viewer.sky.bg1", sky_->layout1,
                                            {gpu::buffer_entry(0, sky_->camera.buffer())});
        if (!group) {
            print_line_err("[viewer] failed to build sky bind group: " + group.error().display());
            return;
        }
        sky_bind_group1_ = std::move(*group);
    }
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "viewer.sky.compute");
    pass.set_pipeline(sky_->pipeline);
    pass.set_bind_group(0, *sky_bind_group0_);
    pass.set_bind_group(1, *sky_bind_group1_);
    pass.dispatch(gpu::workgroups_for(width, 8), gpu::workgroups_for(height, 8), 1);
    pass.end();
    draw_night_overlay(encoder, output->view, *sky_bind_group1_, "viewer.night.overlay");
}

void Viewer::draw_night_overlay(const gpu::CommandEncoder& encoder, const gpu::TextureView& sky_view,
                                const gpu::BindGroup& camera_group, std::string_view label) {
    const std::uint32_t count = lighting_.night_instance_count;
    if (!sky_ || count == 0) return;
    gpu::RenderPassSpec spec;
    spec.label = std::string(label);
    gpu::ColorAttachment colour;
    colour.view = sky_view;
    colour.load = WGPULoadOp_Load;
    colour.store = WGPUStoreOp_Store;
    spec.colors.push_back(std::move(colour));
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    render::night_sky::draw(pass, sky_->night, camera_group, count);
    pass.end();
}

void Viewer::render_snapshot_sky(const gpu::CommandEncoder& encoder, std::uint32_t width, std::uint32_t height) {
    if (!sky_) return;
    if (!sky_snapshot_ || sky_snapshot_->width != width || sky_snapshot_->height != height) {
        sky_snapshot_.reset();
        auto made = create_sky_snapshot_resources(device(), *sky_, width, height);
        if (!made) {
            record_degradation("allocation_fallback", "viewer.sky.snapshot",
                               "dedicated snapshot sky unavailable; snapshot omits celestial sky");
            print_line_err("[viewer] failed to allocate snapshot sky resources: " + made.error().display());
            return;
        }
        sky_snapshot_.emplace(std::move(*made));
    }
    gpu::write_value(queue(), sky_snapshot_->camera.buffer(), sky_camera_for(width, height));
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "viewer.sky.snapshot.compute");
    pass.set_pipeline(sky_->pipeline);
    pass.set_bind_group(0, sky_snapshot_->compute_group);
    pass.set_bind_group(1, sky_snapshot_->camera_group);
    pass.dispatch(gpu::workgroups_for(width, 8), gpu::workgroups_for(height, 8), 1);
    pass.end();
    draw_night_overlay(encoder, sky_snapshot_->output_view, sky_snapshot_->camera_group,
                       "viewer.night.snapshot.overlay");
    snapshot_sky_rendered_ = true;
}

void Viewer::present_sky_output(const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                const gpu::TextureView* depth) {
    const Target* output = targets_.find("viewer.sky.output");
    if (!sky_ || !output) return;
    if (!sky_present_bind_group_) {
        auto group = gpu::create_bind_group(device(), "viewer.sky.present.bg", sky_->present_layout,
                                            {gpu::view_entry(0, output->view),
                                             gpu::sampler_entry(1, sky_->present_sampler)});
        if (!group) {
            print_line_err("[viewer] failed to build sky presentation bind group: " + group.error().display());
            return;
        }
        sky_present_bind_group_ = std::move(*group);
    }
    if (sky_->present_shader && (depth ? sky_->depth_pipeline : sky_->flat_pipeline))
        gpu::shader_registry::record_shader_use(*sky_->present_shader);
    record_sky_present(encoder, "viewer.sky.present.pass", *sky_, *sky_present_bind_group_, target, depth);
}

void Viewer::present_snapshot_sky(const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                  const gpu::TextureView* depth) {
    // Only a sky this frame computed may be shown: an older one would be
    // another camera's.
    if (!sky_ || !sky_snapshot_ || !snapshot_sky_rendered_) return;
    record_sky_present(encoder, "viewer.sky.snapshot.present", *sky_, sky_snapshot_->present_group, target, depth);
}

#ifdef QUARVEX_VIEWER_TEST_HOOKS
Result<std::vector<std::uint8_t>> Viewer::sky_presentation_for_test(bool with_depth,
                                                                    const std::array<double, 4>& clear) {
    const std::uint32_t w = surface_config_.width, h = surface_config_.height;
    auto colour = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("viewer.test.sky", w, h, surface_config_.format,
                                  WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment));
    if (!colour) return unexpected(std::move(colour).error());
    const Target* depth = targets_.find("viewer.gbuf.z");
    if (with_depth && !depth) return unexpected(Error::unsupported("no depth target"));
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "viewer.test.sky");
    clear_colour_target(encoder, colour->create_view(), {clear[0], clear[1], clear[2], clear[3]},
                        "viewer.test.sky.clear");
    present_sky_output(encoder, colour->create_view(), with_depth ? &depth->view : nullptr);
    return submit_and_read_opaque(device(), queue(), encoder, *colour);
}

Result<std::vector<std::uint8_t>> Viewer::snapshot_sky_picture_for_test(bool with_depth,
                                                                        const std::array<double, 4>& clear,
                                                                        std::uint32_t& width, std::uint32_t& height) {
    if (!sky_snapshot_) return unexpected(Error::unsupported("no snapshot sky"));
    if (with_depth && (!shadow_depth_ || !shadow_depth_->pipeline || !mesh_.vertex_buffer))
        return unexpected(Error::unsupported("no mesh to draw a depth from"));
    const std::uint32_t w = sky_snapshot_->width, h = sky_snapshot_->height;
    width = w;
    height = h;
    auto colour = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("viewer.test.snapshot_sky", w, h, surface_config_.format,
                                  WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment));
    if (!colour) return unexpected(std::move(colour).error());
    auto depth = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("viewer.test.snapshot_sky.depth", w, h, WGPUTextureFormat_Depth32Float,
                                  WGPUTextureUsage_RenderAttachment));
    if (!depth) return unexpected(std::move(depth).error());
    // The mesh's depth alone, as a terrain snapshot leaves it: drawn with
    // the depth-only pipeline through the frame camera at the snapshot size.
    const std::array<math::Mat4, 2> matrices{frame_projection(w, h, false) * frame_view_matrix(),
                                             object_model_matrix()};
    auto matrix_buffer = gpu::resources::tracked_create_buffer_init(
        device(), gpu::BufferInitSpec{"viewer.test.snapshot_sky.camera", gpu::bytes_of(matrices),
                                      WGPUBufferUsage_Uniform});
    if (!matrix_buffer) return unexpected(std::move(matrix_buffer).error());
    std::optional<gpu::BindGroup> depth_group;
    if (with_depth) {
        auto group = gpu::create_bind_group(device(), "viewer.test.snapshot_sky.bg", shadow_depth_->layout,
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
            draw_mesh(pass, *shadow_depth_->pipeline, *depth_group);
            pass.end();
        }
    }
    present_snapshot_sky(encoder, colour->create_view(), with_depth ? &depth_view : nullptr);
    return submit_and_read_opaque(device(), queue(), encoder, *colour);
}
#endif

}  // namespace qv::viewer
