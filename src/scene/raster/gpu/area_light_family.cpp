/*
 * Connects the area-light renderer to the scene's frame: creation pairs it with the shared light
 * G-buffer, and each post pass uploads the camera matrices, binds the G-buffer views and records
 * an additive draw.
 */
#include "scene/raster/gpu/area_light_family.hpp"

#include "scene/raster/gpu/light_gbuffer.hpp"
#include "scene/raster/gpu/scene.hpp"

namespace qv::scene {

namespace {
constexpr const char* kAreaLightScope = "scene.ltc_area_lights";
}

Result<std::unique_ptr<AreaLightFamily>> AreaLightFamily::create(Scene& scene, const gpu::Device& device,
                                                                 const gpu::Queue& queue,
                                                                 std::optional<std::size_t> max_lights) {
    auto renderer =
        scene::lights::LTCRectAreaLightRenderer::create(device, queue, LightGBuffer::pass_targets(), max_lights);
    if (!renderer) return unexpected(renderer.error());
    // Comes after the renderer exists, so a failed creation returns before it asks the scene for a
    // G-buffer.
    QV_TRY(ensure_light_gbuffer(scene, device));
    // std::make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<AreaLightFamily>(new AreaLightFamily(std::move(*renderer)));
}

Result<void> AreaLightFamily::post_pass(FrameContext& frame) {
    Scene& scene = frame.scene;
    auto* gbuffer = scene.find_family<LightGBuffer>();
    if (gbuffer == nullptr) return {};
    // Precedes the count test, so the buffers are updated even in a frame without lights.
    QV_TRY(renderer_.update_buffers(frame.device, frame.queue, scene.camera().view(), scene.camera().proj()));
    if (renderer_.lights().count() == 0) return {};
    QV_TRY(renderer_.bind_gbuffer(frame.device, gbuffer->views(scene)));
    LightGBuffer::draw_additive(frame, kAreaLightScope, "scene_ltc_area_lights_pass", [&](gpu::RenderPass& pass) {
        renderer_.render(pass);
    });
    return {};
}

}  // namespace qv::scene
