/*
 * Draws the water sheet through a renderer whose pipeline is bound to the main pass format, and
 * offers the scene-level calls that install, find, mask and remove it. When the format changes, a
 * second renderer is built, given the old one's state and swapped in only after every step has
 * succeeded. The mask bytes are kept on the CPU for that rebuild. Scene-level GPU work activates
 * the scene's allocation owner before it fetches the context.
 */
#include "scene/raster/gpu/water_surface.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/device.hpp"
#include "scene/raster/gpu/camera_matrices.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "scene/raster/gpu/sheet_pass.hpp"
#include "scene/raster/scene_grid.hpp"

namespace qv::scene {

std::array<float, 2> unit_flow_direction(float x, float y) noexcept {
    const float length = std::sqrt(x * x + y * y);
    // Written as a negated comparison so that NaN fails it along with zero. Squares that overflow
    // make the length infinite and also give (0, 0), as for (1e20, 0). An ordinary input such as
    // (3, 4) has length 5 and becomes (0.6, 0.8).
    if (!(length > 0.0f) || !std::isfinite(length)) return {0.0f, 0.0f};
    const float k = 1.0f / length;
    return {x * k, y * k};
}

FoamParams clamped_foam_params(float width_px, float intensity, float noise_scale) noexcept {
    // NaN is sorted out before each comparison because std::max returns its first argument when
    // that is NaN, so a NaN width would otherwise pass through the lower bound.
    return {std::isnan(width_px) ? 0.0f : std::max(width_px, 0.0f),
            std::isnan(intensity) ? intensity : std::clamp(intensity, 0.0f, 1.0f),
            std::isnan(noise_scale) ? 1.0f : std::max(noise_scale, 1.0f)};
}

Result<std::unique_ptr<WaterSurfaceFamily>> WaterSurfaceFamily::create(const gpu::Device& device,
                                                                       const MainPassFormat& format) {
    auto renderer = render::water_surface::WaterSurfaceRenderer::create(device, sheet_pass_format(format));
    if (!renderer) return unexpected(renderer.error());
    // The constructor is private, which rules out std::make_unique here. The renderer is put in
    // place before the family is handed out, and the other methods rely on that: they dereference
    // renderer_ without a test.
    std::unique_ptr<WaterSurfaceFamily> family(new WaterSurfaceFamily());
    family->renderer_.emplace(std::move(*renderer));
    return family;
}

void WaterSurfaceFamily::draw_main(FrameContext& frame, gpu::RenderPass& pass) {
    const SceneCamera& camera = frame.scene.camera();
    // The mask is a map of the terrain: it lies over the terrain's square,
    // texel for texel with the heights, not over the far larger sheet.
    renderer_->upload(frame.queue, view_projection(camera), eye_position(camera),
                      {kGridMin, kGridMin, kGridSize, kGridSize});
    renderer_->render(pass);
}

Result<void> WaterSurfaceFamily::set_mask(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                                          std::uint32_t height, std::vector<std::uint8_t> bytes) {
    // The stored copy changes only once the upload has succeeded, so mask_ keeps matching the size
    // that main_pass_changed later asks the renderer for.
    QV_TRY(renderer_->set_mask(device, queue, width, height, bytes));
    mask_ = std::move(bytes);
    return {};
}

Result<void> WaterSurfaceFamily::main_pass_changed(Scene& scene, const MainPassFormat& format) {
    // Held until the function returns, so that both the new renderer and its mask texture are
    // created under the scene's owner.
    const auto owner_guard = scene.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    auto next = render::water_surface::WaterSurfaceRenderer::create((*ctx)->device(), sheet_pass_format(format));
    if (!next) return unexpected(next.error());
    // The same state in the new renderer: the switch by mode first (the
    // record's mode may differ after a preset), then the record, the wave
    // time and the mask.
    if (!renderer_->enabled()) next->set_mode(render::water_surface::WaterSurfaceMode::Disabled);
    next->set_params(renderer_->params());
    next->step_animation(renderer_->time());
    // The bytes carry no dimensions of their own: width and height come from the old renderer,
    // which must therefore still be in place here.
    if (!mask_.empty()) {
        const auto size = renderer_->mask_size();
        QV_TRY(next->set_mask((*ctx)->device(), (*ctx)->queue(), size[0], size[1], mask_));
    }
    // Last on purpose: an error in any step above returns with the old renderer and its state
    // still installed.
    renderer_.emplace(std::move(*next));
    return {};
}

Result<void> enable_water_surface(Scene& scene) {
    return install_sheet_family<WaterSurfaceFamily>(scene);
}

void disable_water_surface(Scene& scene) { scene.remove_family(typeid(WaterSurfaceFamily)); }

WaterSurfaceFamily* water_surface_family(Scene& scene) { return scene.find_family<WaterSurfaceFamily>(); }

Error water_surface_not_enabled() {
    return Error::unsupported("Water surface not enabled. Call enable_water_surface() first.");
}

Result<void> check_water_mask_fits(std::uint32_t width, std::uint32_t height) {
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    // The limit is the device's own and is inclusive: with a limit of 8192, a side of 8192 passes
    // and 8193 is refused.
    auto limits = gpu::device_limits((*ctx)->device());
    if (!limits) return unexpected(limits.error());
    const std::uint32_t side = limits->max_texture_dimension_2d;
    if (width > side || height > side) {
        return unexpected(Error::invalid_argument("mask must have at most " + std::to_string(side) +
                                                  " rows and columns"));
    }
    return {};
}

Result<void> set_water_mask(Scene& scene, std::uint32_t width, std::uint32_t height,
                            std::vector<std::uint8_t> bytes) {
    // Looked up before the GPU context is asked for, so a scene without water reports that error
    // whatever the state of the context.
    WaterSurfaceFamily* family = water_surface_family(scene);
    if (family == nullptr) return unexpected(water_surface_not_enabled());
    const auto owner_guard = scene.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    return family->set_mask((*ctx)->device(), (*ctx)->queue(), width, height, std::move(bytes));
}

}  // namespace qv::scene
