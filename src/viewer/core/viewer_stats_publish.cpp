// The frame's statistics for the remote server, written at the start of each
// frame as one group under the statistics lock. The members other writers own
// (mesh, transform, revisions) are left as they are.
#include <algorithm>
#include <array>
#include <string_view>

#include "foundation/memory/registry.hpp"
#include "gpu/webgpu/backend.hpp"
#include "viewer/core/camera_manager.hpp"
#include "viewer/core/fog_manager.hpp"
#include "viewer/core/pointcloud_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/transparency_taa_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/pointcloud/instances.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"

namespace qv::viewer {

void Viewer::publish_frame_stats(const camera::FrameCamera& camera) const {
    // Everything is gathered before the lock is taken, so the server thread
    // waits only for the copy.
    const foundation::memory::MemoryMetrics metrics = foundation::memory::ResourceRegistry::global().get_metrics();
    const auto effect_on = [&](render::screen_space::ScreenSpaceEffect effect) {
        if (!effects_) return false;
        const auto& enabled = effects_->enabled_effects();
        return std::find(enabled.begin(), enabled.end(), effect) != enabled.end();
    };

    // The history textures in their fixed slots: the two TAA histories,
    // SSGI, SSR, the full and the half fog history.
    const auto id_of = [](const gpu::resources::TrackedTexture& texture) { return texture.booking().id(); };
    const auto target_id = [&](std::string_view label) -> std::uint64_t {
        const Target* target = targets_.find(label);
        return target ? id_of(target->texture) : 0;
    };
    const render::screen_space::SsgiRenderer* ssgi = effects_ ? effects_->ssgi() : nullptr;
    const render::screen_space::SsrRenderer* ssr = effects_ ? effects_->ssr() : nullptr;
    // While a terrain is loaded its own resolve is the one the TAA commands
    // switch and the frame runs.
    const terrain::ViewerTerrainScene* taa_scene =
        terrain_->scene() && terrain_->scene()->terrain() ? &*terrain_->scene() : nullptr;
    const render::taa::TaaRenderer* taa = taa_scene && taa_scene->terrain_taa() ? &*taa_scene->terrain_taa()
                                                                                 : transparency_taa_->taa_renderer();
    const std::array<std::uint64_t, ipc_state::kTemporalHistorySlots> history_ids = {
        taa ? id_of(taa->history_texture(0)) : 0,
        taa ? id_of(taa->history_texture(1)) : 0,
        ssgi ? id_of(ssgi->targets().working.history.texture) : 0,
        ssr ? id_of(ssr->targets().history.texture) : 0,
        target_id("viewer.fog.history"),
        target_id("viewer.fog.history.half")};

    // The terrain scene's vector overlays and its loaded terrain.
    const terrain::ViewerTerrainScene* scene = terrain_->scene() ? &*terrain_->scene() : nullptr;
    const terrain::VectorOverlayMemory vectors =
        scene && scene->vector_overlay_stack() ? scene->vector_overlay_stack()->memory() : terrain::VectorOverlayMemory{};
    const terrain::ViewerTerrainData* terrain = scene && scene->terrain() ? &*scene->terrain() : nullptr;

    auto& shared = ipc_state::get_ipc_stats();
    std::lock_guard lock(shared.mutex);
    ipc_state::ViewerStats& s = shared.value;
    s.adapter_name = adapter_info_.name;
    s.adapter_vendor = adapter_info_.vendor;
    s.adapter_device = adapter_info_.device;
    s.adapter_backend = gpu::display_name(adapter_info_.backend);
    s.adapter_device_type = gpu::display_name(adapter_info_.device_type);
    s.adapter_driver = adapter_info_.driver;
    s.adapter_driver_info = adapter_info_.driver_info;
    s.active_camera = camera::role_text(camera.role);
    s.camera_anchor_origin = foundation::math::to_array(anchor_.origin);
    s.camera_rebase_count = camera_->rebase_count();
    s.history_invalidation_count = history_invalidation_count_;
    s.last_vector_source_delta = terrain_->last_vector_source_delta();
    s.last_vector_packed_delta = terrain_->last_vector_packed_delta();
    s.vector_source_bytes = vectors.source_bytes;
    s.vector_render_cache_bytes = vectors.render_cache_bytes;
    s.vector_gpu_bytes = vectors.gpu_bytes;
    s.vector_gpu_allocation_ids = vectors.gpu_allocation_ids;
    s.vector_bvh_cpu_bytes = picking_->system().layer_structure_bytes();
    s.frame_count = frame_count_;
    // One resolve serves the viewer and its terrain scene: its switch, and a
    // history that no reset has emptied.
    s.taa_enabled = taa && taa->enabled();
    s.taa_history_valid = taa && !taa->history_reset_pending();
    s.ssgi_enabled = effect_on(render::screen_space::ScreenSpaceEffect::SSGI);
    s.ssgi_temporal_enabled = ssgi && ssgi->settings().temporal_enabled != 0;
    s.ssgi_history_valid = ssgi && ssgi->history_valid();
    // SSR counts only with the viewer's own SSR switch, which its GI
    // commands will own; until then it is off.
    s.ssr_enabled = false;
    s.ssr_history_valid = ssr && ssr->history_valid();
    s.fog_enabled = scene_.fog.enabled;
    s.fog_history_valid = fog_->history_valid();
    s.temporal_history_allocation_ids = history_ids;
    // The loaded terrain: its load's generation, its R32Float heightmap and
    // the generation its shadow bind groups were built for.
    s.terrain_revision = terrain ? scene->terrain_generation() : 0;
    s.terrain_heightmap_allocation_id = terrain ? id_of(terrain->heightmap_texture) : 0;
    if (terrain) {
        const gpu::Extent3D& size = terrain->heightmap_texture.size();
        s.terrain_heightmap_bytes = std::uint64_t{size.width} * size.height * sizeof(float);
    } else {
        s.terrain_heightmap_bytes = 0;
    }
    s.terrain_shadow_binding_revision = terrain ? scene->shadow_bind_group_generation() : 0;
    // The point cloud: its source points, the instances drawn, both copies
    // at 48 bytes a point, and its instance buffer.
    const std::uint64_t cloud_points = point_cloud_manager_->cloud() ? point_cloud_manager_->cloud()->records.size() : 0;
    const gpu::resources::TrackedBuffer* instances =
        point_cloud_manager_->cloud() && point_cloud_manager_->cloud()->instance_buffer ? &*point_cloud_manager_->cloud()->instance_buffer : nullptr;
    s.point_cloud_point_count = cloud_points;
    s.point_cloud_visible_point_count = point_cloud_manager_->cloud() && point_cloud_manager_->cloud()->shows() ? point_cloud_manager_->cloud()->visible_count : 0;
    s.point_cloud_source_bytes = cloud_points * pointcloud::kInstanceBytes;
    s.point_cloud_render_cache_bytes = cloud_points * pointcloud::kInstanceBytes;
    s.point_cloud_gpu_instance_bytes = instances ? instances->size() : 0;
    s.point_cloud_gpu_instance_id = instances ? instances->booking().id() : 0;
    s.tracked_buffer_count = metrics.buffer_count;
    s.tracked_texture_count = metrics.texture_count;
    s.tracked_total_bytes = metrics.buffer_bytes + metrics.texture_bytes;
    s.host_visible_bytes = metrics.host_visible_bytes;
    s.peak_host_visible_bytes = metrics.peak_host_visible_bytes;
    s.host_visible_limit_bytes = metrics.limit_bytes;
    s.within_host_visible_budget = ipc_state::within_host_visible_budget(metrics.host_visible_bytes, metrics.limit_bytes);
}

}  // namespace qv::viewer
