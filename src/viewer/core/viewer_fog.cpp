// The viewer's side of its fog: the frame's camera, depth and sun handed to
// the fog manager, and the mesh into the sun's cascades for the shafts.
#include "gpu/webgpu/commands.hpp"
#include "viewer/core/fog_manager.hpp"
#include "viewer/core/fog_params.hpp"
#include "viewer/core/geometry_manager.hpp"
#include "viewer/core/geometry_passes.hpp"
#include "viewer/core/mesh_manager.hpp"
#include "viewer/core/sky_fog_passes.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/core/viewer_test_hooks.hpp"
#ifdef QUARVEX_VIEWER_TEST_HOOKS
#include "gpu/readback/texture_readback.hpp"
#endif

namespace qv::viewer {

// Packs the frame's camera, depth and sun into one view for the fog manager. The cascade drawing
// goes along as a callback, recorded on the same encoder if the manager calls it.
void SkyFogPasses::render_fog(Viewer& v, const gpu::CommandEncoder& encoder) {
    const FogSettings& settings = v.scene_.fog;
    if (!settings.enabled || !v.fog_->has_resources() || !v.effects_) return;
    const Target* output = v.targets_.find("viewer.fog.output");
    if (!output) return;
    // The unjittered camera.
    const camera::FrameCamera camera = v.current_frame_camera();
    FogFrameView frame;
    // Subtract in double, then narrow. With eye x 5000000.3 and origin 5000000 this gives about
    // 0.3, whereas narrowing first would round the eye to 5000000.5.
    frame.eye = {static_cast<float>(camera.eye[0] - v.anchor_.origin[0]),
                 static_cast<float>(camera.eye[1] - v.anchor_.origin[1]),
                 static_cast<float>(camera.eye[2] - v.anchor_.origin[2])};
    frame.view = v.frame_view_matrix();
    frame.proj = v.frame_projection(output->width(), output->height(), false);
    frame.znear = camera.znear;
    frame.zfar = camera.zfar;
    // The depth view and shadow map are borrowed by pointer, not owned by the frame view; a null
    // shadow map means the viewer has none.
    frame.depth = &v.effects_->gbuffer().depth_view();
    frame.sun_direction = v.lighting().lit_sun_dir;
    frame.sun_intensity = v.lighting().lit_sun_intensity;
    frame.light_scale = v.lighting().lit_light_scale;
    frame.shadow_map = v.shadow_map_ ? &*v.shadow_map_ : nullptr;
    v.fog_->render(encoder, v.device(), v.queue(), settings, v.targets_, frame,
                 [&](const foundation::math::Mat4& view, const foundation::math::Mat4& proj, float znear, float zfar) {
                     return SkyFogPasses::render_fog_shadow_cascades(v, encoder, view, proj, znear, zfar);
                 });
}

// Refits the cascades to the given camera, then records one depth-only mesh pass per cascade.
// Returns false, with nothing updated or recorded, when the mesh, shadow map, pipeline or bind
// groups are missing.
bool SkyFogPasses::render_fog_shadow_cascades(Viewer& v, const gpu::CommandEncoder& encoder, const foundation::math::Mat4& view,
                                              const foundation::math::Mat4& proj, float znear, float zfar) {
    if (!v.mesh_manager_->mesh().vertex_buffer || !v.shadow_map_ || !v.geometry_manager_->shadow_depth() || !v.geometry_manager_->shadow_depth()->pipeline ||
        v.geometry_manager_->shadow_bind_groups().empty() || v.shadow_map_->cascade_count() == 0)
        return false;
    // The light travels away from the sun.
    const foundation::math::Vec3 sun = foundation::math::normalize(v.lighting().lit_sun_dir);
    v.shadow_map_->update_cascades(view, proj, {-sun.x, -sun.y, -sun.z}, znear, zfar);
    v.shadow_map_->upload_uniforms(v.queue());
    // The index i is used on the views and the bind groups alike, so the shortest count wins: 4
    // cascades, 3 views and 4 groups give 3 passes.
    const std::uint32_t count = std::min<std::uint32_t>(
        {v.shadow_map_->cascade_count(), static_cast<std::uint32_t>(v.shadow_map_->cascade_views().size()),
         static_cast<std::uint32_t>(v.geometry_manager_->shadow_bind_groups().size())});
    const foundation::math::Mat4 model = v.object_model_matrix();
    for (std::uint32_t i = 0; i < count; ++i) {
        // Queue writes land before the frame's encoder is submitted, so one shared slot would
        // leave every pass with the last cascade's matrix. Each cascade therefore has its own
        // slot, cascade 2 at twice the stride.
        gpu::write_buffer(v.queue(), v.geometry_manager_->shadow_depth()->camera.buffer(), i * kShadowSlotStride,
                          gpu::bytes_of(ViewerShadowUniforms{v.shadow_map_->uniforms.cascades[i].light_view_proj, model}));
        gpu::RenderPassSpec spec;
        spec.label = "viewer.csm.depth";
        gpu::DepthAttachment d;
        d.view = v.shadow_map_->cascade_views()[i];
        // 1.0 is the far end of WebGPU's depth range, so texels the mesh doesn't cover read as
        // farthest.
        d.depth_clear = 1.0f;
        spec.depth = d;
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        GeometryPasses::draw_mesh(v, pass, *v.geometry_manager_->shadow_depth()->pipeline, v.geometry_manager_->shadow_bind_groups()[i]);
        // An encoder allows one open pass at a time, so this one ends before the next cascade
        // begins.
        pass.end();
    }
    return true;
}

#ifdef QUARVEX_VIEWER_TEST_HOOKS
Result<std::vector<float>> ViewerTestHooks::fog_texture_for_test(std::string_view label, std::uint32_t& width,
                                                        std::uint32_t& height) const {
    const Target* target = v.targets_.find(label);
    // The prefix is 11 characters long. An existing target such as "viewer.csm.depth" is still
    // refused, and a refusal leaves width and height untouched.
    if (!target || label.substr(0, 11) != "viewer.fog.")
        return unexpected(Error::invalid_argument("no fog target '" + std::string(label) + "'"));
    width = target->width();
    height = target->height();
    return gpu::readback::read_hdr_texture(device(), queue(), target->texture, width, height, target->texture.format());
}
#endif

}  // namespace qv::viewer
