/*
 * Turns text rectangles into overlay instances and feeds them to the text overlay renderer. The
 * setters edit the renderer's uniform block and write it to the queue at once, while added
 * instances gather in a list that post_pass uploads before draw_overlay draws them. native_text_of
 * creates the family on first request at the scene's size and leaves it with the scene. A new
 * family is switched off, so text appears only after set_enabled.
 */
#include "scene/raster/gpu/native_text.hpp"

#include <cmath>

#include "gpu/context/gpu_context.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "scene/raster/gpu/overlays.hpp"
#include "scene/raster/gpu/rgba_upload.hpp"
#include "scene/raster/gpu/scene.hpp"

namespace qv::scene {

namespace {

constexpr const char* kTextShader = "text_overlay_shader";

float at_least_zero(float v) noexcept { return std::fmax(v, 0.0f); }  // a NaN becomes 0

}  // namespace

Result<render::overlay::TextInstance> text_instance(const TextRect& rect, const std::optional<TextHalo>& halo) {
    if (halo && !std::isfinite(halo->rotation)) {
        return unexpected(Error::invalid_argument("text rotation must be finite"));
    }
    render::overlay::TextInstance t{};
    // Corners are floored one by one, so a rectangle reaching past the left or top edge is cut
    // there, not shifted: x = -10 with w = 30 spans 0 to 20, not 0 to 30.
    float corners[4] = {rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
    // Flooring a corner moves the centre that a rotation turns about: -10 to 20 has its centre at
    // 5, but 0 to 20 has it at 10. A rotated rectangle therefore keeps its corners.
    if (!halo || halo->rotation == 0.0f) {
        for (float& c : corners) c = at_least_zero(c);
    }
    t.rect_min[0] = corners[0];
    t.rect_min[1] = corners[1];
    t.rect_max[0] = corners[2];
    t.rect_max[1] = corners[3];
    t.uv_min[0] = rect.uv[0];
    t.uv_min[1] = rect.uv[1];
    t.uv_max[0] = rect.uv[2];
    t.uv_max[1] = rect.uv[3];
    for (std::size_t i = 0; i < 4; ++i) t.color[i] = unit_clamped(rect.color[i]);
    if (halo) {
        for (std::size_t i = 0; i < 4; ++i) t.halo_color[i] = unit_clamped(halo->color[i]);
        t.halo_width = at_least_zero(halo->width);
        t.rotation = halo->rotation;
    }
    return t;
}

float text_decoding_mode(std::uint32_t channels) noexcept { return channels >= 3 ? 3.0f : 1.0f; }

Result<std::unique_ptr<NativeTextFamily>> NativeTextFamily::create(const gpu::Device& device, const gpu::Queue& queue,
                                                                   std::uint32_t width, std::uint32_t height) {
    auto renderer = render::overlay::TextOverlayRenderer::create(device, kColorFormat);
    if (!renderer) return unexpected(renderer.error());
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<NativeTextFamily> f(new NativeTextFamily());
    f->renderer_ = std::move(*renderer);
    f->renderer_->uniforms().resolution[0] = static_cast<float>(width);
    f->renderer_->uniforms().resolution[1] = static_cast<float>(height);
    f->renderer_->write_uniforms(queue);
    return f;
}

void NativeTextFamily::set_enabled(const gpu::Queue& queue, bool on) {
    // The switch is kept twice: enabled_ lets post_pass and draw_overlay return early, and the
    // uniform carries the same state to the renderer's block.
    enabled_ = on;
    renderer_->uniforms().enabled = on ? 1.0f : 0.0f;
    renderer_->write_uniforms(queue);
}

void NativeTextFamily::set_alpha(const gpu::Queue& queue, float alpha) {
    // The clamped value is stored, so alpha() reports what the block holds: 1.7 is kept as 1, and
    // a NaN as 0.
    alpha_ = unit_clamped(alpha);
    renderer_->uniforms().alpha = alpha_;
    renderer_->write_uniforms(queue);
}

void NativeTextFamily::clear() {
    instances_.clear();
    instances_dirty_ = false;
    // An empty upload sets the renderer's count to zero (it keeps the old
    // buffer, which is never drawn from) and needs no device.
    (void)renderer_->upload_instances(gpu::Device{}, {});
}

Result<void> NativeTextFamily::set_atlas(const gpu::Device& device, const gpu::Queue& queue,
                                         std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height, std::optional<std::uint32_t> channels,
                                         std::optional<float> smoothing) {
    auto atlas = upload_rgba8_texture(device, queue, "text_msdf_atlas", WGPUTextureFormat_RGBA8Unorm, rgba, width,
                                      height);
    // A failed upload returns before anything changes, so the previous atlas stays in use.
    if (!atlas) return unexpected(atlas.error());
    renderer_->set_atlas_view(atlas->view);
    // Assigning atlas_ drops the previous atlas, so this waits until the renderer has been given
    // the new view.
    atlas_ = std::move(*atlas);
    QV_TRY(renderer_->recreate_bind_group(device));
    // An argument left out keeps the value already in the block. For smoothing, fmax also turns a
    // NaN into 0.1.
    if (channels) renderer_->uniforms().channels = text_decoding_mode(*channels);
    if (smoothing) renderer_->uniforms().smoothing = std::fmax(*smoothing, 0.1f);
    renderer_->write_uniforms(queue);
    return {};
}

Result<void> NativeTextFamily::post_pass(FrameContext& frame) {
    // The uniform block is written by the setters when it changes; only the
    // instance list is left for the frame.
    if (!enabled_) return {};
    // While the family is off the flag stays set, so instances added in that time are uploaded in
    // the first frame after it is switched on. The flag is cleared only after a successful upload,
    // so a failed one is tried again.
    if (instances_dirty_) {
        QV_TRY(renderer_->upload_instances(frame.device, instances_));
        instances_dirty_ = false;
    }
    return {};
}

void NativeTextFamily::draw_overlay(FrameContext&, gpu::RenderPass& pass) {
    if (!enabled_) return;
    gpu::resources::shader_registry::record_shader_use(kTextShader);
    renderer_->render(pass);
}

Result<NativeTextFamily*> native_text_of(Scene& scene) {
    if (auto* found = scene.find_family<NativeTextFamily>()) return found;
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    const auto owner_guard = scene.allocation_owner().activate();
    auto made = NativeTextFamily::create((*ctx)->device(), (*ctx)->queue(), scene.width(), scene.height());
    if (!made) return unexpected(made.error());
    scene.install_family(std::move(*made));
    // The move has emptied made and the scene now owns the family, so the pointer is looked up
    // again.
    return scene.find_family<NativeTextFamily>();
}

}  // namespace qv::scene
