/*
 * Adds the point and spot lights over the finished main pass. Each frame it hands the camera to
 * the light list, renders the shadow maps, uploads the light buffers, binds the G-buffer's views
 * and draws the lights additively. Without a light G-buffer in the scene it does nothing.
 */
#include "scene/raster/gpu/point_spot_light_family.hpp"

#include "scene/raster/gpu/light_gbuffer.hpp"
#include "scene/raster/gpu/scene.hpp"

namespace qv::scene {

namespace {
constexpr const char* kPointSpotLightScope = "scene.point_spot_lights";
}

Result<std::unique_ptr<PointSpotLightFamily>> PointSpotLightFamily::create(Scene& scene, const gpu::Device& device,
                                                                           std::optional<std::size_t> max_lights) {
    auto renderer = scene::lights::PointSpotLightRenderer::create(device, LightGBuffer::pass_targets(), max_lights);
    if (!renderer) return unexpected(renderer.error());
    // Comes after the renderer, so a refused renderer does not leave the scene with a G-buffer
    // made for it.
    QV_TRY(ensure_light_gbuffer(scene, device));
    return std::unique_ptr<PointSpotLightFamily>(new PointSpotLightFamily(std::move(*renderer)));
}

Result<void> PointSpotLightFamily::post_pass(FrameContext& frame) {
    Scene& scene = frame.scene;
    auto* gbuffer = scene.find_family<LightGBuffer>();
    if (gbuffer == nullptr) return {};
    renderer_.lights().set_camera(scene.camera().view(), scene.camera().proj());
    // Before the buffers: a new shadow map changes the layer count the
    // frame block carries.
    if (renderer_.lights().count() != 0) QV_TRY(shadows_.render(frame, renderer_));
    // Runs for an empty list too, so the GPU's block follows when the last light is removed.
    renderer_.update_buffers(frame.queue);
    if (renderer_.lights().count() == 0) return {};
    QV_TRY(renderer_.bind_gbuffer(frame.device, gbuffer->views(scene)));
    LightGBuffer::draw_additive(frame, kPointSpotLightScope, "scene_point_spot_lights_pass",
                                [&](gpu::RenderPass& pass) { renderer_.render_deferred(pass); });
    return {};
}

}  // namespace qv::scene
