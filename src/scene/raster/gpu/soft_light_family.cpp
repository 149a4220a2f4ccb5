/*
 * Adds one radius-limited light to the scene's colour in the post pass. Creation builds a renderer
 * for the pass targets of the shared light G-buffer and makes sure the scene has that G-buffer.
 * Each frame then looks it up, uploads the camera matrices, binds its depth and draws additively
 * through it.
 */
#include "scene/raster/gpu/soft_light_family.hpp"

#include "scene/raster/gpu/light_gbuffer.hpp"
#include "scene/raster/gpu/scene.hpp"

namespace qv::scene {

namespace {
constexpr const char* kSoftLightScope = "scene.soft_light_radius";
}

Result<std::unique_ptr<SoftLightFamily>> SoftLightFamily::create(Scene& scene, const gpu::Device& device) {
    auto renderer = scene::lights::SoftLightRadiusRenderer::create(device, LightGBuffer::pass_targets());
    if (!renderer) return unexpected(renderer.error());
    // Comes after the renderer, so a renderer failure returns before the scene is touched.
    QV_TRY(ensure_light_gbuffer(scene, device));
    return std::unique_ptr<SoftLightFamily>(new SoftLightFamily(std::move(*renderer)));
}

Result<void> SoftLightFamily::post_pass(FrameContext& frame) {
    Scene& scene = frame.scene;
    auto* gbuffer = scene.find_family<LightGBuffer>();
    if (gbuffer == nullptr) return {};
    renderer_.update_buffers(frame.queue, scene.camera().view(), scene.camera().proj());
    QV_TRY(renderer_.bind_depth(frame.device, gbuffer->depth_view()));
    LightGBuffer::draw_additive(frame, kSoftLightScope, "scene_soft_light_radius_pass", [&](gpu::RenderPass& pass) {
        renderer_.render(pass);
    });
    return {};
}

}  // namespace qv::scene
