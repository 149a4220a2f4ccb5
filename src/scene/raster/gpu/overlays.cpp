/*
 * Edits the overlay compositor's uniform block and image, and drapes the result over the terrain.
 * The setters change the block on the CPU and then write it to the queue. In each frame pre_pass
 * builds the drape on first need and rebinds it when it is stale, and draw_main then draws it
 * inside the main pass. The image, altitude ramp and contours share one block, so turning one on
 * or off leaves the others as they were.
 */
#include "scene/raster/gpu/overlays.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gpu/context/gpu_context.hpp"
#include "render/overlay/overlay_renderer.hpp"
#include "scene/raster/gpu/rgba_upload.hpp"
#include "scene/raster/gpu/family_access.hpp"
#include "scene/raster/gpu/scene.hpp"

namespace qv::scene {

// fmax returns its other operand for a NaN, so a NaN becomes 0. The nesting matters: with fmin
// innermost a NaN would become 1.
float unit_clamped(float value) noexcept { return std::fmin(std::fmax(value, 0.0f), 1.0f); }

// Returns the offset in u and v, then the scale in u and v. An 800 by 600 scene with an offset of
// (80, 60) pixels and a scale of 2 gives s = 0.5 and the window {0.05, 0.05, 0.5, 0.5}.
std::array<float, 4> overlay_uv_window(std::optional<std::array<float, 2>> offset_px, std::optional<float> scale,
                                       std::uint32_t scene_width, std::uint32_t scene_height) noexcept {
    // The floor keeps the division finite: a scale of 0, a negative one or a NaN counts as 0.001
    // and gives s = 1000.
    const float s = scale ? 1.0f / std::fmax(*scale, 0.001f) : 1.0f;
    const std::array<float, 2> offset = offset_px.value_or(std::array<float, 2>{0.0f, 0.0f});
    // A scene side of 0 counts as 1, so the offset is never divided by zero.
    const float w = static_cast<float>(std::max(scene_width, 1u));
    const float h = static_cast<float>(std::max(scene_height, 1u));
    return {offset[0] / w * s, offset[1] / h * s, s, s};
}

void set_contours(render::overlay::OverlayUniforms& u, float interval, float thickness_mul,
                  const std::array<float, 4>& rgba) noexcept {
    u.contour_params[0] = 1.0f;
    // fmax takes the floor for a NaN.
    u.contour_params[1] = std::fmax(interval, 1e-6f);
    u.contour_params[2] = std::fmax(thickness_mul, 0.1f);
    for (int i = 0; i < 4; ++i) u.contour_color[i] = unit_clamped(rgba[static_cast<std::size_t>(i)]);
}

bool OverlaysFamily::wanted(Scene& scene) {
    // The drape redraws the terrain's mesh, so without terrain there is nothing to lay the
    // overlays on. The switches are read from the CPU block, so a change counts from the next
    // call.
    return scene.terrain_enabled() && overlay_block_shows_anything(scene.overlay_renderer().uniforms());
}

Result<void> OverlaysFamily::pre_pass(FrameContext& frame) {
    Scene& scene = frame.scene;
    if (!wanted(scene)) return {};
    if (!drape_) {
        auto made = OverlayDrape::create(frame.device, scene.terrain_pipeline(), scene.main_pass_format());
        if (!made) return unexpected(made.error());
        drape_ = std::move(*made);
        // A new drape has no bind group yet, so it is marked stale to make the step below bind it.
        // The mark is cleared only after a successful bind, and a failure is retried in the next
        // frame.
        drape_stale_ = true;
    }
    if (drape_stale_) {
        QV_TRY(drape_->bind(frame.device, scene.overlay_renderer()));
        drape_stale_ = false;
    }
    return {};
}

void OverlaysFamily::draw_main(FrameContext& frame, gpu::RenderPass& pass) {
    Scene& scene = frame.scene;
    // The drape outlives the overlays being switched off, so its presence alone does not mean that
    // there is something to draw.
    if (!drape_ || !wanted(scene)) return;
    drape_->draw(pass, scene, scene.terrain_bindings());
}

Result<void> OverlaysFamily::main_pass_changed(Scene& scene, const MainPassFormat& format) {
    // With no drape built there is nothing to replace; pre_pass will create one for the format
    // then in force.
    if (!drape_) return {};
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    auto made = OverlayDrape::create((*ctx)->device(), scene.terrain_pipeline(), format);
    if (!made) return unexpected(made.error());
    // The replacement is bound before it takes over, so a failure in any step leaves the old drape
    // untouched. It also means that no rebind is pending afterwards.
    QV_TRY(made->bind((*ctx)->device(), scene.overlay_renderer()));
    drape_ = std::move(*made);
    drape_stale_ = false;
    return {};
}

OverlaysFamily& overlays_of(Scene& scene) { return installed_family<OverlaysFamily>(scene); }

Result<void> upload_overlay_uniforms(Scene& scene) {
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    scene.overlay_renderer().write_uniforms((*ctx)->queue());
    return {};
}

Result<void> rebind_overlay_heights(Scene& scene) {
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    // The compositor's bind group keeps the height view it was made with, so a replaced view
    // reaches it only through a new group.
    return scene.overlay_renderer().recreate_bind_group((*ctx)->device(), nullptr, &scene.height_view());
}

Result<void> install_overlay_image(Scene& scene, std::string label, WGPUTextureFormat format,
                                   std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    const auto owner_guard = scene.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    auto image = upload_rgba8_texture((*ctx)->device(), (*ctx)->queue(), std::move(label), format, rgba, width, height);
    if (!image) return unexpected(image.error());
    // The renderer is handed the texture and view first, because the move on the next line empties
    // image. The family holds the image from then on, even if recreating the bind group fails.
    scene.overlay_renderer().set_overlay_texture(image->texture.texture(), image->view);
    overlays_of(scene).hold_image(std::move(*image));
    return scene.overlay_renderer().recreate_bind_group((*ctx)->device(), nullptr, &scene.height_view());
}

namespace {

// The block the family drapes: whatever edits it installs the family, so
// that every switch it turns on shows in the next frame.
render::overlay::OverlayUniforms& block(Scene& scene) {
    overlays_of(scene);
    return scene.overlay_renderer().uniforms();
}

}  // namespace

Result<void> set_raster_overlay(Scene& scene, const RasterOverlay& o) {
    QV_TRY(install_overlay_image(scene, "scene-overlay-rgba8", WGPUTextureFormat_RGBA8Unorm, o.rgba, o.width,
                                 o.height));
    render::overlay::OverlayUniforms& u = block(scene);
    u.overlay_params[0] = 1.0f;
    // Without an alpha the opacity already in the block is kept. The window below is different: it
    // is rewritten on each call, and a missing offset and scale reset it to {0, 0, 1, 1}.
    if (o.alpha) u.overlay_params[1] = unit_clamped(*o.alpha);
    const auto window = overlay_uv_window(o.offset_px, o.scale, scene.width(), scene.height());
    std::copy(window.begin(), window.end(), u.overlay_uv);
    QV_TRY(upload_overlay_uniforms(scene));
    // Reached only when the image and the block have both been uploaded; an earlier failure leaves
    // the active state as it was.
    overlays_of(scene).set_active(true);
    return {};
}

Result<void> set_overlay_alpha(Scene& scene, float alpha) {
    block(scene).overlay_params[1] = unit_clamped(alpha);
    // Setting the opacity here also switches the image on, unlike set_native_overlay_alpha, which
    // changes the opacity alone.
    block(scene).overlay_params[0] = 1.0f;
    QV_TRY(upload_overlay_uniforms(scene));
    overlays_of(scene).set_active(true);
    return {};
}

Result<void> disable_overlay(Scene& scene) {
    block(scene).overlay_params[0] = 0.0f;
    QV_TRY(upload_overlay_uniforms(scene));
    overlays_of(scene).set_active(false);
    return {};
}

Result<void> enable_altitude_overlay(Scene& scene, std::optional<float> alpha) {
    block(scene).overlay_params[2] = 1.0f;
    // A missing alpha keeps the ramp's previous opacity, which disable_altitude_overlay does not
    // touch.
    if (alpha) block(scene).overlay_params[3] = unit_clamped(*alpha);
    return upload_overlay_uniforms(scene);
}

Result<void> disable_altitude_overlay(Scene& scene) {
    block(scene).overlay_params[2] = 0.0f;
    return upload_overlay_uniforms(scene);
}

Result<void> set_altitude_overlay_alpha(Scene& scene, float alpha) {
    block(scene).overlay_params[3] = unit_clamped(alpha);
    return upload_overlay_uniforms(scene);
}

Result<void> enable_gpu_contours(Scene& scene, float interval, float thickness_mul, const std::array<float, 4>& rgba) {
    set_contours(block(scene), interval, thickness_mul, rgba);
    return upload_overlay_uniforms(scene);
}

Result<void> disable_gpu_contours(Scene& scene) {
    // Only the switch is cleared. The interval, thickness and colour stay in the block until
    // enable_gpu_contours overwrites them.
    block(scene).contour_params[0] = 0.0f;
    return upload_overlay_uniforms(scene);
}

Result<void> enable_native_overlays(Scene& scene) {
    // The active state is set before the upload, so it changes even when the upload fails;
    // set_overlay_alpha sets it only after a successful one.
    overlays_of(scene).set_active(true);
    block(scene).overlay_params[0] = 1.0f;
    return upload_overlay_uniforms(scene);
}

Result<void> disable_native_overlays(Scene& scene) {
    overlays_of(scene).set_active(false);
    block(scene).overlay_params[0] = 0.0f;
    return upload_overlay_uniforms(scene);
}

Result<void> set_native_overlay_alpha(Scene& scene, float alpha) {
    block(scene).overlay_params[1] = unit_clamped(alpha);
    return upload_overlay_uniforms(scene);
}

Result<void> set_native_altitude_overlay_enabled(Scene& scene, bool enabled) {
    block(scene).overlay_params[2] = enabled ? 1.0f : 0.0f;
    // The heights are rebound when switching off as well as on, and before the block is written:
    // if the rebind fails, the new switch is not uploaded.
    QV_TRY(rebind_overlay_heights(scene));
    return upload_overlay_uniforms(scene);
}

Result<void> set_native_overlay_texture(Scene& scene, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height) {
    // The sRGB format makes sampling decode the colours to linear, whereas set_raster_overlay
    // stores its bytes undecoded. The image switch is not touched, so a new image shows only if it
    // is on or once enable_native_overlays is called.
    return install_overlay_image(scene, "native_overlay_tex", WGPUTextureFormat_RGBA8UnormSrgb, rgba, width, height);
}

}  // namespace qv::scene
