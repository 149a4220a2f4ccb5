// The sky of a frame: the parameter and camera blocks, the compute pass
// over the sky texture with the night overlay, and its presentation into a
// colour target.
#include "viewer/core/sky_manager.hpp"

#include "foundation/core/degradation.hpp"
#include "foundation/util/console_lines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "viewer/core/viewport_targets.hpp"

namespace qv::viewer {

using foundation::util::print_line_err;

namespace {

// One presentation pass of a sky texture (through `group`) into a colour
// target: depth-tested against the far plane over `depth`, else everywhere.
void record_sky_present(const gpu::CommandEncoder& encoder, std::string_view label, const SkyResources& sky,
                        const gpu::BindGroup& group, const gpu::TextureView& target, const gpu::TextureView* depth) {
    // The choice rests on `depth` alone: the depth pipeline goes with a pass that has a depth
    // attachment, the flat one with a pass that has none, as WebGPU demands that the two agree. If
    // the chosen pipeline is absent, no pass is begun and the target stays as it was.
    const std::optional<gpu::RenderPipeline>& pipeline = depth ? sky.depth_pipeline : sky.flat_pipeline;
    if (!pipeline) return;
    gpu::RenderPassSpec spec;
    spec.label = std::string(label);
    gpu::ColorAttachment colour;
    colour.view = target;
    // Loading keeps what is already drawn in the target; a clear would wipe the geometry wherever
    // the depth test rejects the sky.
    colour.load = WGPULoadOp_Load;
    colour.store = WGPUStoreOp_Store;
    spec.colors.push_back(std::move(colour));
    if (depth) {
        gpu::DepthAttachment attachment;
        attachment.view = *depth;
        // The depth of the earlier passes is what the sky is tested against, so it must be loaded,
        // and it is stored again for later passes.
        attachment.depth_load = WGPULoadOp_Load;
        attachment.depth_store = WGPUStoreOp_Store;
        spec.depth = attachment;
    }
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, group);
    // No vertex buffer is bound, so the three corners have to come from the vertex index in the
    // shader.
    pass.draw(3, 1);
    pass.end();
}

}  // namespace

// On an error resources_ is not touched. While it is empty the render and present methods return
// at once, so a viewer without a sky can still run its frames.
Result<void> SkyManager::create(const gpu::Device& device, const gpu::Queue& queue,
                                WGPUTextureFormat surface_format) {
    auto sky = create_sky_resources(device, queue, surface_format);
    if (!sky) return unexpected(std::move(sky).error());
    resources_.emplace(std::move(*sky));
    return {};
}

// Call only after create has succeeded, since resources_ is dereferenced unchecked. The block
// written here lasts until the first render, which overwrites it from settings_.
void SkyManager::read_environment(const gpu::Queue& queue) {
    const SkyParams params = read_sky_env_params();
    gpu::write_value(queue, resources_->params.buffer(), params);
    settings_ = read_sky_env_settings();
}

void SkyManager::render(const gpu::CommandEncoder& encoder, const gpu::Device& device, const gpu::Queue& queue,
                        const Target& output, const SkyCamera& camera, const foundation::math::Vec3& sun_direction,
                        std::uint32_t night_count) {
    if (!resources_) return;
    const SkyResources& sky = *resources_;
    const std::uint32_t width = output.width(), height = output.height();
    // Queue writes take effect before any command buffer submitted after them, whatever the order
    // of recording. The last camera and parameters written before a submit therefore serve all of
    // its passes.
    gpu::write_value(queue, sky.camera.buffer(), camera);
    gpu::write_value(queue, sky.params.buffer(), frame_sky_params(settings_, sun_direction));

    // Built once and reused, so it goes on naming the output view it was made with. After a resize
    // drop_sized_groups must empty it, or the sky would be computed into the old texture.
    if (!bind_group0_) {
        auto group = gpu::create_bind_group(device, "viewer.sky.bg0", sky.layout0,
                                            {gpu::buffer_entry(0, sky.params.buffer()),
                                             gpu::view_entry(1, output.view)});
        // The slot stays empty on failure, so this frame gets no new sky and the next call tries
        // again.
        if (!group) {
            print_line_err("[viewer] failed to build sky bind group: " + group.error().display());
            return;
        }
        bind_group0_ = std::move(*group);
    }
    // This group names only the camera buffer, which does not depend on the window size; it
    // therefore survives drop_sized_groups and goes in release.
    if (!bind_group1_) {
        auto group = gpu::create_bind_group(device, "viewer.sky.bg1", sky.layout1,
                                            {gpu::buffer_entry(0, sky.camera.buffer())});
        if (!group) {
            print_line_err("[viewer] failed to build sky bind group: " + group.error().display());
            return;
        }
        bind_group1_ = std::move(*group);
    }
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "viewer.sky.compute");
    pass.set_pipeline(sky.pipeline);
    pass.set_bind_group(0, *bind_group0_);
    pass.set_bind_group(1, *bind_group1_);
    pass.dispatch(gpu::workgroups_for(width, 8), gpu::workgroups_for(height, 8), 1);
    pass.end();
    // The overlay draws into the texture the compute pass has just written, so it needs a pass of
    // its own, begun after the other has ended. It shares the camera group, which keeps the night
    // instances in line with the sky behind them.
    draw_night_overlay(encoder, output.view, *bind_group1_, "viewer.night.overlay", night_count);
}

void SkyManager::draw_night_overlay(const gpu::CommandEncoder& encoder, const gpu::TextureView& sky_view,
                                    const gpu::BindGroup& camera_group, std::string_view label,
                                    std::uint32_t count) {
    // With no instances the whole pass is skipped, as loading and storing the texture would change
    // nothing.
    if (!resources_ || count == 0) return;
    gpu::RenderPassSpec spec;
    spec.label = std::string(label);
    gpu::ColorAttachment colour;
    colour.view = sky_view;
    colour.load = WGPULoadOp_Load;
    colour.store = WGPUStoreOp_Store;
    spec.colors.push_back(std::move(colour));
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    render::night_sky::draw(pass, resources_->night, camera_group, count);
    pass.end();
}

void SkyManager::render_snapshot(const gpu::CommandEncoder& encoder, const gpu::Device& device,
                                 const gpu::Queue& queue, std::uint32_t width, std::uint32_t height,
                                 const SkyCamera& camera, std::uint32_t night_count) {
    if (!resources_) return;
    // The objects are kept while both dimensions match: a second 3840 x 2160 snapshot reuses them,
    // one of 3840 x 2400 rebuilds them. The old set is dropped before the new one is made, so a
    // failed allocation leaves snapshot_ empty and present_snapshot cannot show a sky of the wrong
    // size.
    if (!snapshot_ || snapshot_->width != width || snapshot_->height != height) {
        snapshot_.reset();
        auto made = create_sky_snapshot_resources(device, *resources_, width, height);
        if (!made) {
            record_degradation("allocation_fallback", "viewer.sky.snapshot",
                               "dedicated snapshot sky unavailable; snapshot omits celestial sky");
            print_line_err("[viewer] failed to allocate snapshot sky resources: " + made.error().display());
            return;
        }
        snapshot_.emplace(std::move(*made));
    }
    // The camera goes into the snapshot's own buffer, so the window's camera is not overwritten
    // when both skies are recorded into one submission. The parameter block is not written here.
    gpu::write_value(queue, snapshot_->camera.buffer(), camera);
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "viewer.sky.snapshot.compute");
    pass.set_pipeline(resources_->pipeline);
    pass.set_bind_group(0, snapshot_->compute_group);
    pass.set_bind_group(1, snapshot_->camera_group);
    pass.dispatch(gpu::workgroups_for(width, 8), gpu::workgroups_for(height, 8), 1);
    pass.end();
    draw_night_overlay(encoder, snapshot_->output_view, snapshot_->camera_group, "viewer.night.snapshot.overlay",
                       night_count);
    // Set only once both passes are recorded. No method here clears it on its own; it goes back to
    // false through set_snapshot_rendered.
    snapshot_rendered_ = true;
}

void SkyManager::present_output(const gpu::CommandEncoder& encoder, const gpu::Device& device, const Target& output,
                                const gpu::TextureView& target, const gpu::TextureView* depth) {
    if (!resources_) return;
    const SkyResources& sky = *resources_;
    // Like bind_group0_, this names the view of the first `output` it sees and ignores a different
    // one until drop_sized_groups empties it.
    if (!present_bind_group_) {
        auto group = gpu::create_bind_group(device, "viewer.sky.present.bg", sky.present_layout,
                                            {gpu::view_entry(0, output.view),
                                             gpu::sampler_entry(1, sky.present_sampler)});
        if (!group) {
            print_line_err("[viewer] failed to build sky presentation bind group: " + group.error().display());
            return;
        }
        present_bind_group_ = std::move(*group);
    }
    // The same choice of pipeline as in record_sky_present, so a shader use is recorded only when
    // the pass will really be drawn.
    if (sky.present_shader && (depth ? sky.depth_pipeline : sky.flat_pipeline))
        gpu::resources::shader_registry::record_shader_use(*sky.present_shader);
    record_sky_present(encoder, "viewer.sky.present.pass", sky, *present_bind_group_, target, depth);
}

void SkyManager::present_snapshot(const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                                  const gpu::TextureView* depth) {
    // No group is built here: present_group comes with the snapshot's objects, which is why this
    // method needs no device.
    if (!resources_ || !snapshot_ || !snapshot_rendered_) return;
    record_sky_present(encoder, "viewer.sky.snapshot.present", *resources_, snapshot_->present_group, target, depth);
}

// settings_ is left alone, and the empty resources_ turns later render and present calls into
// no-ops.
void SkyManager::release() {
    snapshot_.reset();
    present_bind_group_.reset();
    bind_group0_.reset();
    bind_group1_.reset();
    resources_.reset();
}

}  // namespace qv::viewer
