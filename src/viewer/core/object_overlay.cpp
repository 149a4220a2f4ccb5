// The geometry bind group (camera, albedo, sampler) and its white fallback,
// and the object overlay drawn straight onto a colour target where a
// transform places the mesh.
#include <string>
#include <utility>

#include "foundation/core/degradation.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/core/camera_manager.hpp"
#include "viewer/core/geometry_manager.hpp"
#include "viewer/core/geometry_passes.hpp"
#include "viewer/core/mesh_manager.hpp"
#ifdef QUARVEX_VIEWER_TEST_HOOKS
#include "viewer/core/test_picture.hpp"
#endif
#include "viewer/core/transparency_taa_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/core/viewer_test_hooks.hpp"

namespace qv::viewer {

namespace {

Result<gpu::Sampler> albedo_sampler(const gpu::Device& device) {
    return gpu::create_sampler(device, gpu::clamped_sampler("viewer.geom.albedo.sampler", WGPUFilterMode_Linear));
}

gpu::TextureSpec albedo_spec(std::string label) {
    return gpu::texture_2d(std::move(label), 1, 1, WGPUTextureFormat_RGBA8UnormSrgb,
                           WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
}

}  // namespace

Result<void> GeometryPasses::ensure_geom_bind_group(Viewer& v) {
    if (v.mesh_manager_->bind_group() || !v.geometry_manager_->pipelines()) return {};
    if (!v.mesh_manager_->albedo().sampler) {
        auto sampler = albedo_sampler(v.device());
        if (!sampler) return unexpected(std::move(sampler).error());
        v.mesh_manager_->albedo().sampler = std::move(*sampler);
    }
    if (!v.mesh_manager_->albedo().texture) {
        // Left zero: a mesh without an albedo reads black until the
        // fallback or a scene set-up replaces it.
        auto texture = gpu::resources::tracked_create_texture(v.device(), albedo_spec("viewer.geom.albedo.empty"));
        if (!texture) return unexpected(std::move(texture).error());
        v.mesh_manager_->albedo().texture.emplace(std::move(*texture));
        v.mesh_manager_->albedo().view.reset();
    }
    if (!v.mesh_manager_->albedo().view) v.mesh_manager_->albedo().view = v.mesh_manager_->albedo().texture->create_view();
    auto group = gpu::create_bind_group(v.device(), "viewer.gbuf.geom.bg.runtime", v.geometry_manager_->pipelines()->layout,
                                        {gpu::buffer_entry(0, v.geometry_manager_->pipelines()->camera.buffer()),
                                         gpu::view_entry(1, v.mesh_manager_->albedo().view), gpu::sampler_entry(2, v.mesh_manager_->albedo().sampler)});
    if (!group) return unexpected(std::move(group).error());
    v.mesh_manager_->bind_group() = std::move(*group);
    return {};
}

void GeometryPasses::ensure_geometry_bind_group_fallback(Viewer& v) {
    if (v.mesh_manager_->bind_group() || !v.geometry_manager_->pipelines()) return;
    if (!v.mesh_manager_->albedo().sampler) {
        auto sampler = albedo_sampler(v.device());
        if (!sampler) return;
        v.mesh_manager_->albedo().sampler = std::move(*sampler);
    }
    auto texture = gpu::resources::tracked_create_texture(v.device(), albedo_spec("viewer.geom.albedo.fallback2"));
    if (!texture) {
        print_line_err("[viewer] failed to allocate fallback albedo texture: " + texture.error().display());
        record_degradation("allocation_fallback", "viewer.geometry_albedo",
                           "geometry bind group missing fallback albedo; geometry pass skipped this frame");
        return;
    }
    const std::uint8_t white[4] = {255, 255, 255, 255};
    gpu::write_texture(v.queue(), gpu::TextureRegion{texture->texture()}, white, gpu::TexelLayout{0, 4, 1},
                       gpu::Extent3D{1, 1, 1});
    v.mesh_manager_->albedo().view = texture->create_view();
    v.mesh_manager_->albedo().texture.emplace(std::move(*texture));
    auto group = gpu::create_bind_group(v.device(), "viewer.gbuf.geom.bg.autogen", v.geometry_manager_->pipelines()->layout,
                                        {gpu::buffer_entry(0, v.geometry_manager_->pipelines()->camera.buffer()),
                                         gpu::view_entry(1, v.mesh_manager_->albedo().view), gpu::sampler_entry(2, v.mesh_manager_->albedo().sampler)});
    if (group) v.mesh_manager_->bind_group() = std::move(*group);
}

void GeometryPasses::render_object_overlay(Viewer& v, const gpu::CommandEncoder& encoder, const gpu::TextureView& colour,
                                           const gpu::TextureView& depth, bool load_depth, std::uint32_t width,
                                           std::uint32_t height) {
    if (!v.mesh_manager_->mesh().vertex_buffer || v.object_transform_is_identity()) return;
    if (!v.mesh_manager_->bind_group() || !v.geometry_manager_->pipelines() || !v.geometry_manager_->pipelines()->overlay) return;
    const foundation::math::Mat4 view = v.frame_view_matrix();
    const foundation::math::Mat4 proj = v.frame_projection(width, height, false);
    gpu::write_value(v.queue(), v.geometry_manager_->pipelines()->camera.buffer(), GeometryCamera{view * v.object_model_matrix(), proj});

    gpu::RenderPassSpec spec;
    spec.label = "viewer.object_overlay";
    gpu::ColorAttachment a;
    a.view = colour;
    a.load = WGPULoadOp_Load;
    a.store = WGPUStoreOp_Store;
    spec.colors.push_back(std::move(a));
    gpu::DepthAttachment d;
    d.view = depth;
    d.depth_load = load_depth ? WGPULoadOp_Load : WGPULoadOp_Clear;
    d.depth_clear = 1.0f;
    spec.depth = d;
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    GeometryPasses::draw_mesh(v, pass, *v.geometry_manager_->pipelines()->overlay);
    pass.end();
    ++v.geometry_manager_->overlay_draw_count();
}

#ifdef QUARVEX_VIEWER_TEST_HOOKS
Result<std::vector<std::uint8_t>> ViewerTestHooks::object_overlay_picture_for_test() {
    const std::uint32_t w = v.surface_config_.width, h = v.surface_config_.height;
    auto colour = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("viewer.test.overlay", w, h, v.surface_config_.format,
                                  WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment));
    if (!colour) return unexpected(std::move(colour).error());
    auto depth = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("viewer.test.overlay.depth", w, h, WGPUTextureFormat_Depth32Float,
                                  WGPUTextureUsage_RenderAttachment));
    if (!depth) return unexpected(std::move(depth).error());
    v.camera_->cached() = v.selected_frame_camera();
    GeometryPasses::ensure_geometry_bind_group_fallback(v);
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "viewer.test.overlay");
    clear_colour_target(encoder, colour->create_view(), {0.0, 0.0, 0.0, 1.0}, "viewer.test.overlay.clear");
    GeometryPasses::render_object_overlay(v, encoder, colour->create_view(), depth->create_view(), false, w, h);
    return submit_and_read_opaque(device(), queue(), encoder, *colour);
}

Result<void> ViewerTestHooks::enable_effect_for_test(render::screen_space::ScreenSpaceEffect effect) {
    if (!v.effects_) return unexpected(Error::unsupported("no screen-space effects manager"));
    return v.effects_->enable_effect(device(), effect);
}

Result<void> ViewerTestHooks::enable_taa_for_test() {
    auto taa = render::taa::TaaRenderer::create(device(), v.surface_config_.width, v.surface_config_.height);
    if (!taa) return unexpected(std::move(taa).error());
    v.transparency_taa_->taa_slot().emplace(std::move(*taa));
    v.transparency_taa_->taa_slot()->set_enabled(true);
    return {};
}
#endif

}  // namespace qv::viewer
