/*
 * Ties a ground plane renderer to the scene's main pass. The family owns the renderer, hands it
 * the current camera at each draw and rebuilds it when the pass's attachment state changes. The
 * free functions install, remove and look up that family, so its presence is itself the on switch.
 */
#include "scene/raster/gpu/ground_plane.hpp"

#include "gpu/context/gpu_context.hpp"
#include "scene/raster/gpu/camera_matrices.hpp"
#include "scene/raster/gpu/scene.hpp"
#include "scene/raster/gpu/sheet_pass.hpp"

namespace qv::scene {

Result<std::unique_ptr<GroundPlaneFamily>> GroundPlaneFamily::create(const gpu::Device& device,
                                                                     const MainPassFormat& format) {
    auto renderer = render::ground_plane::GroundPlaneRenderer::create(device, sheet_pass_format(format));
    if (!renderer) return unexpected(renderer.error());
    // The private constructor leaves renderer_ empty and is out of reach of make_unique. Filling
    // it here, before the family is handed out, is what lets draw_main and renderer() dereference
    // it unchecked.
    std::unique_ptr<GroundPlaneFamily> family(new GroundPlaneFamily());
    family->renderer_.emplace(std::move(*renderer));
    return family;
}

void GroundPlaneFamily::draw_main(FrameContext& frame, gpu::RenderPass& pass) {
    renderer_->upload(frame.queue, view_projection(frame.scene.camera()));
    renderer_->render(pass);
}

Result<void> GroundPlaneFamily::main_pass_changed(Scene& scene, const MainPassFormat& format) {
    const auto owner_guard = scene.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) return unexpected(ctx.error());
    // The old renderer stays in place until its replacement exists and has taken over the
    // settings, so an error changes nothing.
    auto next = render::ground_plane::GroundPlaneRenderer::create((*ctx)->device(), sheet_pass_format(format));
    if (!next) return unexpected(next.error());
    // A plane switched off by mode stays off: the mode is set first, then
    // the record (whose mode may differ after a preset) goes back in.
    if (!renderer_->enabled()) next->set_mode(render::ground_plane::GroundPlaneMode::Disabled);
    next->set_params(renderer_->params());
    renderer_.emplace(std::move(*next));
    return {};
}

Result<void> enable_ground_plane(Scene& scene) {
    return install_sheet_family<GroundPlaneFamily>(scene);
}

void disable_ground_plane(Scene& scene) { scene.remove_family(typeid(GroundPlaneFamily)); }

// The family owns the renderer, so the pointer must not be kept past the family's removal.
render::ground_plane::GroundPlaneRenderer* ground_plane_renderer(Scene& scene) {
    auto* family = scene.find_family<GroundPlaneFamily>();
    return family ? &family->renderer() : nullptr;
}

Error ground_plane_not_enabled() {
    return Error::unsupported("Ground plane not enabled. Call enable_ground_plane() first.");
}

}  // namespace qv::scene
