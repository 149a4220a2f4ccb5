// The viewer's side of its fog: the frame's camera, depth and sun handed to
// the fog manager, and the mesh into the sun's cascades for the shafts.
#include "gpu/webgpu/commands.hpp"
#include "viewer/core/fog_manager.hpp"
#include "viewer/core/fog_params.hpp"
#include "viewer/core/geometry_manager.hpp"
#include "viewer/core/geometry_passes.hpp"
#include "viewer/core/mesh_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/core/viewer_test_hooks.hpp"
#ifdef QUARVEX_VIEWER_TEST_HOOKS
#include "gpu/readback/texture_readback.hpp"
#endif

namespace qv::viewer {

void Viewer::render_fog(const gpu::CommandEncoder& encoder) {
    const FogSettings& settings = scene_.fog;
    if (!settings.enabled || !fog_->has_resources() || !effects_) return;
    const Target* output = targets_.find("viewer.fog.output");
    if (!output) return;
    // The unjittered camera.
    const camera::FrameCamera camera = current_frame_camera();
    FogFrameView frame;
    frame.eye = {static_cast<float>(camera.eye[0] - anchor_.origin[0]),
                 static_cast<float>(camera.eye[1] - anchor_.origin[1]),
                 static_cast<float>(camera.eye[2] - anchor_.origin[2])};
    frame.view = frame_view_matrix();
    frame.proj = frame_projection(output->width(), output->height(), false);
    frame.znear = camera.znear;
    frame.zfar = camera.zfar;
    frame.depth = &effects_->gbuffer().depth_view();
    frame.sun_direction = lighting().lit_sun_dir;
    frame.sun_intensity = lighting().lit_sun_intensity;
    frame.light_scale = lighting().lit_light_scale;
    frame.shadow_map = shadow_map_ ? &*shadow_map_ : nullptr;
    fog_->render(encoder, device(), queue(), settings, targets_, frame,
                 [&](const foundation::math::Mat4& view, const foundation::math::Mat4& proj, float znear, float zfar) {
                     return render_fog_shadow_cascades(encoder, view, proj, znear, zfar);
                 });
}

bool Viewer::render_fog_shadow_cascades(const gpu::CommandEncoder& encoder, const foundation::math::Mat4& view,
                                        const foundation::math::Mat4& proj, float znear, float zfar) {
    if (!mesh_manager_->mesh().vertex_buffer || !shadow_map_ || !geometry_manager_->shadow_depth() || !geometry_manager_->shadow_depth()->pipeline ||
        geometry_manager_->shadow_bind_groups().empty() || shadow_map_->cascade_count() == 0)
        return false;
    // The light travels away from the sun.
    const foundation::math::Vec3 sun = foundation::math::normalize(lighting().lit_sun_dir);
    shadow_map_->update_cascades(view, proj, {-sun.x, -sun.y, -sun.z}, znear, zfar);
    shadow_map_->upload_uniforms(queue());
    const std::uint32_t count = std::min<std::uint32_t>(
        {shadow_map_->cascade_count(), static_cast<std::uint32_t>(shadow_map_->cascade_views().size()),
         static_cast<std::uint32_t>(geometry_manager_->shadow_bind_groups().size())});
    const foundation::math::Mat4 model = object_model_matrix();
    for (std::uint32_t i = 0; i < count; ++i) {
        gpu::write_buffer(queue(), geometry_manager_->shadow_depth()->camera.buffer(), i * kShadowSlotStride,
                          gpu::bytes_of(ViewerShadowUniforms{shadow_map_->uniforms.cascades[i].light_view_proj, model}));
        gpu::RenderPassSpec spec;
        spec.label = "viewer.csm.depth";
        gpu::DepthAttachment d;
        d.view = shadow_map_->cascade_views()[i];
        d.depth_clear = 1.0f;
        spec.depth = d;
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        GeometryPasses::draw_mesh(*this, pass, *geometry_manager_->shadow_depth()->pipeline, geometry_manager_->shadow_bind_groups()[i]);
        pass.end();
    }
    return true;
}

#ifdef QUARVEX_VIEWER_TEST_HOOKS
Result<std::vector<float>> ViewerTestHooks::fog_texture_for_test(std::string_view label, std::uint32_t& width,
                                                        std::uint32_t& height) const {
    const Target* target = v.targets_.find(label);
    if (!target || label.substr(0, 11) != "viewer.fog.")
        return unexpected(Error::invalid_argument("no fog target '" + std::string(label) + "'"));
    width = target->width();
    height = target->height();
    return gpu::readback::read_hdr_texture(device(), queue(), target->texture, width, height, target->texture.format());
}
#endif

}  // namespace qv::viewer
