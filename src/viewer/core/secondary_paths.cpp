// The second stage of a frame: what the G-buffer path does not draw. The
// loaded terrain (the viewer terrain scene, else the older terrain
// renderer) with the sky behind it, in the window and in a pending
// snapshot; the object overlay over that terrain; the fallback picture when
// no terrain was drawn and the geometry stage lacked something; the point
// cloud culled to the view; and the labels on top.
#include <cstdio>
#include <string>

#include "foundation/core/degradation.hpp"
#include "foundation/util/log.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/core/fallback_pipeline.hpp"
#include "viewer/core/fog_params.hpp"
#include "viewer/core/geometry_passes.hpp"
#include "viewer/core/label_instances.hpp"
#include "viewer/core/labels_manager.hpp"
#include "viewer/core/mesh_manager.hpp"
#include "viewer/core/pointcloud_manager.hpp"
#include "viewer/core/secondary_paths.hpp"
#include "viewer/core/sky_fog_passes.hpp"
#include "viewer/core/snapshot_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/terrain/motion_blur_schedule.hpp"
#include "viewer/terrain/scene_draw/viewer_terrain_draw.hpp"

namespace qv::viewer {

namespace {

// Each terrain frame's path note: a debug record, never printed by default,
// as a line a frame would bury everything else on standard error.
constexpr std::string_view kFrameLogTarget = "quarvex::viewer::frame";

// What the point-cloud pass clears to when no terrain lies under the points.
constexpr gpu::Color kPointCloudBackground{0.1, 0.1, 0.15, 1.0};

gpu::RenderPassSpec colour_pass(std::string label, const gpu::TextureView& view, std::optional<gpu::Color> clear) {
    gpu::RenderPassSpec spec;
    spec.label = std::move(label);
    gpu::ColorAttachment a;
    a.view = view;
    a.load = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
    if (clear) a.clear = *clear;
    a.store = WGPUStoreOp_Store;
    spec.colors.push_back(std::move(a));
    return spec;
}

std::string size_text(bool active, std::uint32_t w, std::uint32_t h) {
    return active ? "Some((" + std::to_string(w) + ", " + std::to_string(h) + "))" : "None";
}

}  // namespace

const gpu::Device& SecondaryPaths::device() const { return v.device(); }

const gpu::Queue& SecondaryPaths::queue() const { return v.queue(); }

void SecondaryPaths::render_secondary_paths(gpu::CommandEncoder& encoder, const gpu::TextureView& surface,
                                    bool snapshot_active, std::uint32_t snap_w, std::uint32_t snap_h,
                                    const GateFlags& gates) {
    // 1-2. The snapshot's own sky, at the requested size (both overrides, else
    // the window; not the reduced size of the frame's request).
    v.sky_->set_snapshot_rendered(false);
    const bool overridden = v.config_.snapshot_width && v.config_.snapshot_height;
    const std::uint32_t request_w = overridden ? *v.config_.snapshot_width : v.surface_config_.width;
    const std::uint32_t request_h = overridden ? *v.config_.snapshot_height : v.surface_config_.height;
    if (snapshot_active && v.sky_->settings().enabled) SkyFogPasses::render_snapshot_sky(v, encoder, request_w, request_h);

    // 3. The terrain.
    const bool terrain_drawn = render_terrain_paths(encoder, surface, snapshot_active, snap_w, snap_h);

    // 4. The fallback picture.
    if (!terrain_drawn && !gates.all()) {
        bool draw_surface = true;
        if (snapshot_active) {
            // At the frame's snapshot size: past the pixel bound the
            // requested size is what the bound keeps from being allocated.
            auto texture = gpu::resources::tracked_create_texture(
                device(), gpu::texture_2d("viewer.fallback.snapshot", snap_w, snap_h, v.surface_config_.format,
                                          WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment));
            if (!texture) {
                print_line_err("[viewer] failed to allocate fallback snapshot texture: " +
                               texture.error().display());
                draw_surface = false;
            } else {
                record_fallback_pass(encoder, v.fallback_pipeline_, texture->create_view(),
                                     "viewer.fallback.pass.snapshot");
                v.snapshots_->target().emplace(std::move(*texture));
            }
        }
        if (draw_surface) record_fallback_pass(encoder, v.fallback_pipeline_, surface, "viewer.fallback.pass");
    }

    // 5. The point cloud.
    render_point_cloud_pass(encoder, surface, terrain_drawn);
    // 6. The labels.
    render_label_pass(encoder, surface);
}

bool SecondaryPaths::render_terrain_paths(gpu::CommandEncoder& encoder, const gpu::TextureView& surface,
                                  bool snapshot_active, std::uint32_t snap_w, std::uint32_t snap_h) {
    const std::uint32_t w = v.surface_config_.width, h = v.surface_config_.height;
    const camera::FrameCamera camera = v.current_frame_camera();
    if (v.terrain_->scene() && v.terrain_->scene()->terrain()) {
        // Out of the viewer while it draws: nothing below reaches it
        // through the viewer.
        terrain::ViewerTerrainScene scene = std::move(*v.terrain_->scene());
        v.terrain_->scene().reset();
        const bool drawn = render_viewer_terrain_scene(encoder, scene, surface, camera, snapshot_active, snap_w,
                                                       snap_h);
        v.terrain_->scene().emplace(std::move(scene));
        if (drawn) return true;
    }
    // The older renderer, only while it holds a terrain: its sky fills the
    // surface and its snapshot replaces the composite's.
    TerrainManager& terrain = *v.terrain_;
    if (!terrain.renderer_scene() || !terrain.renderer_scene_draw() || !terrain.renderer_scene_draw()->holds_terrain())
        return false;
    if (v.sky_->settings().enabled) v.present_sky_output(encoder, surface, nullptr);
    terrain.renderer_scene_draw()->set_z_scale(terrain.z_scale().value_or(1.0f));
    const bool drawn = terrain.renderer_scene_draw()->render(*terrain.renderer_scene(), encoder, surface,
                                                             v.surface_config_.format, w, h, v.sky_->settings().enabled);
    if (snapshot_active) {
        auto texture = gpu::resources::tracked_create_texture(
            device(), gpu::texture_2d("viewer.terrain.snapshot", snap_w, snap_h, v.surface_config_.format,
                                      WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment));
        if (!texture) {
            print_line_err("[viewer] failed to allocate terrain snapshot: " + texture.error().display());
        } else {
            const bool sky = v.sky_->settings().enabled && v.sky_->snapshot_rendered();
            const gpu::TextureView view = texture->create_view();
            if (sky) v.sky_->present_snapshot(encoder, view, nullptr);
            terrain.renderer_scene_draw()->render(*terrain.renderer_scene(), encoder, view, v.surface_config_.format,
                                                  snap_w, snap_h, sky);
            v.snapshots_->target().reset();
            v.snapshots_->target().emplace(std::move(*texture));
        }
    }
    return drawn;
}

terrain::TerrainViewSettings SecondaryPaths::terrain_view_settings(const camera::FrameCamera& camera) const {
    terrain::TerrainViewSettings settings;
    // The terrain shades itself: the material, lit and GI views all show
    // its shaded picture; the normal and depth views show what the
    // G-buffer would hold for it.
    if (v.viz_mode_ == commands::VizMode::Normal) settings.mode = terrain::TerrainViewMode::Normal;
    if (v.viz_mode_ == commands::VizMode::Depth) settings.mode = terrain::TerrainViewMode::Depth;
    FogFrameInputs inputs;
    inputs.far_plane = camera.zfar;
    inputs.sun_direction = v.lighting().lit_sun_dir;
    inputs.sun_intensity = v.lighting().lit_sun_intensity;
    inputs.light_scale = v.lighting().lit_light_scale;
    settings.fog = terrain_fog(v.scene_.fog, inputs);
    return settings;
}

bool SecondaryPaths::render_viewer_terrain_scene(gpu::CommandEncoder& encoder, terrain::ViewerTerrainScene& scene,
                                         const gpu::TextureView& surface, const camera::FrameCamera& camera,
                                         bool snapshot_active, std::uint32_t snap_w, std::uint32_t snap_h) {
    const std::uint32_t w = v.surface_config_.width, h = v.surface_config_.height;
    scene.set_view_settings(terrain_view_settings(camera));
    foundation::util::log::record(foundation::util::log::Level::Debug, kFrameLogTarget, [&] {
        return std::string("terrain_viewer path, has_terrain=true, snapshot_request=") +
               (snapshot_active ? "true" : "false") +
               ", terrain_snap_size=" + size_text(snapshot_active, snap_w, snap_h);
    });
    const bool drawn =
        scene.render(encoder, surface, w, h, v.picking_->selected_feature_id(), camera, scene.active_terrain_taa());
    // The sky shows where the terrain left the far depth.
    if (drawn && v.sky_->settings().enabled && scene.depth_view())
        v.present_sky_output(encoder, surface, scene.depth_view());

    if (snapshot_active) {
        const commands::ViewerMotionBlurConfig* blur = scene.motion_blur_config();
        if (blur && terrain::motion_blur_applies(*blur)) {
            render_motion_blur_snapshot(encoder, scene, camera, *blur, snap_w, snap_h);
        } else if (auto image = scene.render_to_texture(encoder, v.surface_config_.format, snap_w, snap_h,
                                                        v.picking_->selected_feature_id(), camera)) {
            if (v.sky_->snapshot_rendered() && scene.snapshot_depth_texture()) {
                const gpu::TextureView depth = scene.snapshot_depth_texture()->create_view();
                v.sky_->present_snapshot(encoder, image->create_view(), &depth);
            }
            v.snapshots_->target().reset();
            v.snapshots_->target().emplace(std::move(*image));
        }
    }
    if (!drawn) return false;

    // The object overlay, over the terrain's depth.
    if (!v.mesh_manager_->bind_group()) GeometryPasses::ensure_geometry_bind_group_fallback(v);
    if (scene.depth_view()) GeometryPasses::render_object_overlay(v, encoder, surface, *scene.depth_view(), true, w, h);
    if (v.snapshots_->target()) {
        gpu::resources::TrackedTexture snapshot = std::move(*v.snapshots_->target());
        v.snapshots_->target().reset();
        const std::uint32_t sw = snapshot.size().width, sh = snapshot.size().height;
        auto depth = gpu::resources::tracked_create_texture(
            device(), gpu::texture_2d("viewer.object_overlay.snapshot_depth", sw, sh, WGPUTextureFormat_Depth32Float,
                                      WGPUTextureUsage_RenderAttachment));
        if (!depth)
            print_line_err("[viewer] failed to allocate object overlay snapshot depth: " + depth.error().display());
        else
            GeometryPasses::render_object_overlay(v, encoder, snapshot.create_view(), depth->create_view(), false, sw, sh);
        v.snapshots_->target().emplace(std::move(snapshot));
    }
    return true;
}

void SecondaryPaths::render_point_cloud_pass(const gpu::CommandEncoder& encoder, const gpu::TextureView& surface,
                                     bool terrain_drawn) {
    if (!v.point_cloud_manager_->cloud() || !v.point_cloud_manager_->cloud()->shows() || v.point_cloud_manager_->cloud()->records.empty()) return;
    PointCloudState& cloud = *v.point_cloud_manager_->cloud();
    const camera::FrameCamera camera = v.current_frame_camera();
    const std::uint32_t w = v.surface_config_.width, h = v.surface_config_.height;
    const foundation::math::Mat4 view_proj = camera.view_projection(w, h);
    cloud.cull(queue(), camera.anchor.origin, view_proj);
    {
        gpu::RenderPass pass = gpu::begin_render_pass(
            encoder, colour_pass("viewer.pointcloud.pass", surface,
                                 terrain_drawn ? std::nullopt : std::optional<gpu::Color>(kPointCloudBackground)));
        cloud.render(pass, queue(), view_proj, {static_cast<float>(w), static_cast<float>(h)});
        pass.end();
    }
    if (!v.snapshots_->target()) return;
    // The snapshot gets the projection of its own size. (Both passes read
    // one uniform block written through the queue, so the last write is
    // what both see: at the window's size, the usual case, they agree.)
    // It is cleared as the window was: loaded, it would keep the fallback
    // or composite picture the window no longer shows.
    const std::uint32_t sw = v.snapshots_->target()->size().width, sh = v.snapshots_->target()->size().height;
    const foundation::math::Mat4 snapshot_view_proj = camera.view_projection(sw, sh);
    gpu::RenderPass pass = gpu::begin_render_pass(
        encoder, colour_pass("viewer.pointcloud.pass.snapshot", v.snapshots_->target()->create_view(),
                             terrain_drawn ? std::nullopt : std::optional<gpu::Color>(kPointCloudBackground)));
    cloud.render(pass, queue(), snapshot_view_proj, {static_cast<float>(sw), static_cast<float>(sh)});
    pass.end();
}

void SecondaryPaths::render_label_pass(const gpu::CommandEncoder& encoder, const gpu::TextureView& surface) {
    if (!v.labels_->store().enabled || !v.text_overlay_) return;
    const std::vector<render::overlay::TextInstance> instances = label_glyph_instances(v.labels_->store());
    if (instances.empty()) return;
    render::overlay::TextOverlayRenderer& text = *v.text_overlay_;
    if (const auto& atlas = v.labels_->atlas_texture()) (void)text.recreate_bind_group(device(), &atlas->view);
    text.uniforms().channels = label_distance_field_channels(v.labels_->store());
    text.uniforms().smoothing = 2.0f;
    (void)text.upload_instances(device(), instances);
    text.uniforms().enabled = 1.0f;
    text.write_uniforms(queue());
    {
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, colour_pass("viewer.labels.pass", surface, std::nullopt));
        text.render(pass);
        pass.end();
    }
    if (!v.snapshots_->target()) return;
    gpu::RenderPass pass = gpu::begin_render_pass(
        encoder, colour_pass("viewer.labels.pass.snapshot", v.snapshots_->target()->create_view(), std::nullopt));
    text.render(pass);
    pass.end();
}

}  // namespace qv::viewer
