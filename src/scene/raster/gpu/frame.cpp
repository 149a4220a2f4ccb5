// One frame of the scene: pre-passes, main pass, forward pass, post passes,
// overlay pass and the readback, all in one command encoder and one
// submission.
#include <algorithm>
#include <limits>

#include "repro/certificate/capture.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::scene {

namespace {

// Scope names are compared by text again in render, so the scope and that comparison must keep
// using the same constant.
constexpr const char* kMainScope = "scene.main";
constexpr const char* kReadbackScope = "scene.readback_copy";
constexpr const char* kOverlaysShader = "overlays_shader";

// With a multisampled target the pass draws into that and resolves into view; without one it draws
// straight into view. Either way view holds the single-sample result that later passes and the
// readback use.
gpu::ColorAttachment cleared(const gpu::TextureView& view, const std::optional<Target>& msaa, gpu::Color clear) {
    gpu::ColorAttachment attachment;
    if (msaa) {
        attachment.view = msaa->view;
        attachment.resolve_target = view;
    } else {
        attachment.view = view;
    }
    attachment.clear = clear;
    return attachment;
}

}  // namespace

void Scene::draw_terrain(gpu::RenderPass& pass) {
    if (!terrain_enabled_) return;
    gpu::resources::shader_registry::record_shader_use(terrain_.shader_label);
    pass.set_pipeline(terrain_.pipeline);
    // Every group of the layout must be bound for the draw to be valid.
    pass.set_bind_group(0, bindings_.globals);
    pass.set_bind_group(1, bindings_.height);
    pass.set_bind_group(2, bindings_.lut);
    pass.set_bind_group(3, bindings_.tile);
    // Only the full shader's pipeline takes groups 4 and 5, so they are bound for it alone.
    if (terrain_.full_shader()) {
        pass.set_bind_group(4, bindings_.cloud_shadows);
        pass.set_bind_group(5, bindings_.reflection);
    }
    draw_terrain_mesh(pass);
}

// Sets geometry only: the caller must already have set a pipeline and its bind groups. The index
// buffer has to hold 32-bit indices.
void Scene::draw_terrain_mesh(gpu::RenderPass& pass) const {
    pass.set_vertex_buffer(0, vertex_buffer_->buffer());
    pass.set_index_buffer(index_buffer_->buffer(), WGPUIndexFormat_Uint32);
    pass.draw_indexed(index_count_);
}

// Records the frame without submitting it; read_back does that later. An error from a family's
// pre_pass or post_pass therefore ends the frame before any of its recorded commands reach the
// GPU.
Result<void> Scene::draw_frame(FrameKind kind, const gpu::Device& device, const gpu::Queue& queue,
                               const gpu::CommandEncoder& encoder, repro::timing::OneShotTiming& timer) {
    const FrameLabels& labels = frame_labels(kind);
    FrameContext frame{*this, device, queue, encoder, timer};
    for (auto& family : families_) QV_TRY(family->pre_pass(frame));

    {
        auto main_scope = timer.begin(encoder, kMainScope);
        gpu::RenderPassSpec spec;
        spec.label = labels.main_pass;
        const gpu::Color clear{kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]};
        // Both colour targets stay attached for the whole pass, so every pipeline used in it, a
        // family's as well as the terrain's, must declare two colour outputs with matching formats
        // and sample count.
        spec.colors = {cleared(color_->view, msaa_color_, clear),
                       cleared(normal_->view, msaa_normal_, {0.0, 0.0, 0.0, 0.0})};
        if (depth_) {
            gpu::DepthAttachment depth;
            depth.view = depth_->view;
            spec.depth = depth;
        }
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        // The sign of draw_order places a family around the terrain: -1 draws before it, 0 or 5
        // after it. Within each half the families follow their order in families_, not the size of
        // the number.
        for (auto& family : families_) {
            if (family->draw_order() < 0) family->draw_main(frame, pass);
        }
        draw_terrain(pass);
        for (auto& family : families_) {
            if (family->draw_order() >= 0) family->draw_main(frame, pass);
        }
        pass.end();
        timer.end(encoder, std::move(main_scope), 1);
    }

    // One family asking is enough to open the pass, and draw_forward is then called on every
    // family, including those that did not ask.
    const bool forward = std::any_of(families_.begin(), families_.end(),
                                     [](const auto& f) { return f->wants_forward_pass(); });
    if (forward) {
        gpu::RenderPassSpec spec;
        spec.label = labels.forward_pass;
        gpu::ColorAttachment colour = cleared(color_->view, msaa_color_, {});
        // Load overrides the clear that cleared() set up, so this pass adds to the main pass's
        // image instead of erasing it. Depth is loaded below for the same reason: forward draws
        // can be tested against what the main pass left there.
        colour.load = WGPULoadOp_Load;
        spec.colors = {colour};
        if (depth_) {
            gpu::DepthAttachment depth;
            depth.view = depth_->view;
            depth.depth_load = WGPULoadOp_Load;
            spec.depth = depth;
        }
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        for (auto& family : families_) family->draw_forward(frame, pass);
        pass.end();
    }

    // Post passes follow both geometry passes because depth of field needs their finished colour
    // and depth. They precede the overlay pass, so what is drawn there is not blurred.
    for (auto& family : families_) QV_TRY(family->post_pass(frame));

    {
        gpu::RenderPassSpec spec;
        spec.label = labels.overlay_pass;
        gpu::ColorAttachment colour;
        // The single-sample image is attached directly. Going through msaa_color_ would resolve
        // the multisampled image over it and lose what the post passes wrote. There is no depth
        // attachment either, so overlay pipelines must not expect one.
        colour.view = color_->view;
        colour.load = WGPULoadOp_Load;
        spec.colors = {colour};
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        // The compositor's overlays are draped on the terrain in the main
        // pass (the overlay family); its block is still the one they show.
        gpu::resources::shader_registry::record_shader_use(kOverlaysShader);
        for (auto& family : families_) family->draw_overlay(frame, pass);
        pass.end();
    }
    return {};
}

Result<std::vector<std::uint8_t>> Scene::render(FrameKind kind) {
    // Families can refuse the frame here, before the context is fetched or an encoder exists.
    for (auto& family : families_) QV_TRY(family->check_frame(*this));
    const auto owner_guard = owner_.activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    const gpu::Device& device = (*ctx)->device();
    const gpu::Queue& queue = (*ctx)->queue();
    const FrameLabels& labels = frame_labels(kind);

    gpu::CommandEncoder encoder = gpu::create_command_encoder(device, labels.encoder);
    auto timer = repro::timing::OneShotTiming::for_device(device, queue);
    QV_TRY(draw_frame(kind, device, queue, encoder, timer));

    auto pixels = read_back(labels, device, queue, encoder, timer);
    if (!pixels) return pixels;
    // These hooks get the pixels after submission and mapping have succeeded; an error from one
    // means the caller receives no image.
    for (auto& family : families_) QV_TRY(family->after_readback(*this, *pixels));
    // Untimed, every scope the frame opened still goes into the certificate.
    const std::vector<std::string> scopes = timer.labels();
    // This call consumes the timer, which is why the labels were copied beforehand. The fallback
    // records a time of 0.0 with the counts the timed scopes end with: 1 for the main pass and the
    // readback, 0 for others such as scene.dof.
    if (!std::move(timer).record_into_certificate()) {
        for (const std::string& label : scopes) {
            repro::certificate::record_pass(label, 0.0, label == kMainScope || label == kReadbackScope ? 1 : 0);
        }
    }
    note_memory();
    return pixels;
}

Result<std::vector<std::uint8_t>> Scene::read_back(const FrameLabels& labels, const gpu::Device& device,
                                                   const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                                                   repro::timing::OneShotTiming& timer) {
    // WebGPU wants the rows of a texture-to-buffer copy at multiples of 256 bytes. A width of 100
    // is 400 bytes of pixels padded to 512, so 50 rows need 25600 bytes, and the last step strips
    // 112 bytes from each row.
    const std::uint64_t row = gpu::padded_bytes_per_row(width_, 4);
    // The copy layout holds the pitch in 32 bits, so the check must come before the cast, which
    // would silently drop the high bits.
    if (row > std::numeric_limits<std::uint32_t>::max()) {
        return unexpected(Error::render("Padded texture row exceeds u32"));
    }
    const auto padded_row = static_cast<std::uint32_t>(row);
    const std::uint64_t size = row * height_;
    auto buffer = gpu::resources::tracked_create_buffer(device, gpu::readback_buffer(labels.readback, size));
    if (!buffer) return unexpected(buffer.error());

    auto scope = timer.begin(encoder, kReadbackScope);
    gpu::copy_texture_to_buffer(encoder, {color_->texture.texture()}, {buffer->buffer(), {0, padded_row, height_}},
                                {width_, height_, 1});
    timer.end(encoder, std::move(scope), 1);
    // Submits everything recorded since draw_frame began, not just the copy. The mapping below has
    // to follow it, since the buffer has no pixels until these commands run.
    auto submitted = timer.submit(queue, gpu::CommandEncoder(encoder));
    if (!submitted) return unexpected(submitted.error());
    // map_read answers with the mapping's status: a mapping that failed is
    // an error, never a read of an unmapped range.
    auto padded = gpu::map_read(device, buffer->buffer(), 0, size);
    if (!padded) return unexpected(padded.error());
    return gpu::tight_rows_from_padded(*padded, width_, height_, 4);
}

}  // namespace qv::scene
