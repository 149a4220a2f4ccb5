// The sky of a frame: the camera and parameter blocks, the compute pass
// over the sky texture, and its presentation into a colour target.
#include <algorithm>

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "viewer/core/viewer.hpp"
#ifdef QUARVEX_VIEWER_TEST_HOOKS
#include "gpu/readback/texture_readback.hpp"
#include "gpu/webgpu/sync.hpp"
#include "viewer/core/rgba_order.hpp"
#endif

namespace qv::viewer {

void Viewer::render_sky(const gpu::CommandEncoder& encoder) {
    const Target* output = targets_.find("viewer.sky.output");
    if (!sky_ || !output) return;
    const std::uint32_t width = output->width(), height = output->height();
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
    gpu::write_value(queue(), sky_->camera.buffer(), camera);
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
    // The night overlay draws here once the night sky has instances; with
    // none (night_instance_count_ 0) there is nothing to draw.
}

void Viewer::present_sky_output(const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                const gpu::TextureView* depth) {
    const Target* output = targets_.find("viewer.sky.output");
    if (!sky_ || !output) return;
    const std::optional<gpu::RenderPipeline>& pipeline = depth ? sky_->depth_pipeline : sky_->flat_pipeline;
    if (!pipeline) return;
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
    if (sky_->present_shader) shader_registry::record_shader_use(*sky_->present_shader);
    gpu::RenderPassSpec spec;
    spec.label = "viewer.sky.present.pass";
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
    pass.set_bind_group(0, *sky_present_bind_group_);
    pass.draw(3, 1);
    pass.end();
}

#ifdef QUARVEX_VIEWER_TEST_HOOKS
Result<std::vector<std::uint8_t>> Viewer::sky_presentation_for_test(bool with_depth,
                                                                    const std::array<double, 4>& clear) {
    const std::uint32_t w = surface_config_.width, h = surface_config_.height;
    auto colour = resources::tracked_create_texture(
        device(), gpu::texture_2d("viewer.test.sky", w, h, surface_config_.format,
                                  WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment));
    if (!colour) return unexpected(std::move(colour).error());
    const Target* depth = targets_.find("viewer.gbuf.z");
    if (with_depth && !depth) return unexpected(Error::unsupported("no depth target"));
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "viewer.test.sky");
    {
        gpu::RenderPassSpec spec;
        spec.label = "viewer.test.sky.clear";
        gpu::ColorAttachment a;
        a.view = colour->create_view();
        a.clear = {clear[0], clear[1], clear[2], clear[3]};
        spec.colors.push_back(std::move(a));
        gpu::begin_render_pass(encoder, spec).end();
    }
    present_sky_output(encoder, colour->create_view(), with_depth ? &depth->view : nullptr);
    auto commands = gpu::finish_commands(device(), encoder);
    if (!commands) return unexpected(std::move(commands).error());
    gpu::submit(queue(), {&*commands});
    auto bytes = readback::read_texture_tight(device(), queue(), *colour, w, h, colour->format());
    if (!bytes) return unexpected(std::move(bytes).error());
    to_opaque_rgba(*bytes, colour->format());
    return bytes;
}
#endif

}  // namespace qv::viewer
