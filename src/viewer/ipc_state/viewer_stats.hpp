// The viewer's statistics record as a remote peer reads it: the adapter, the
// mesh, how far the peer's commands have got (the two revisions), temporal
// effects and their histories, memory of overlays, terrain and point cloud,
// and the process-wide GPU memory figures. Written on the window thread,
// copied whole under its lock by the server, encoded as compact JSON.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::viewer::ipc_state {

// Slots of `temporal_history_allocation_ids`: the two TAA histories, SSGI,
// SSR, the full-resolution and the half-resolution fog history.
inline constexpr std::size_t kTemporalHistorySlots = 6;

struct ViewerStats {
    std::string adapter_name;
    std::uint32_t adapter_vendor = 0;
    std::uint32_t adapter_device = 0;
    std::string adapter_backend;
    std::string adapter_device_type;
    std::string adapter_driver;
    std::string adapter_driver_info;
    bool vb_ready = false;
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
    bool scene_has_mesh = false;
    std::uint64_t transform_version = 0;
    bool transform_is_identity = false;
    std::string active_camera;
    std::array<double, 3> camera_anchor_origin{};
    std::uint64_t camera_rebase_count = 0;
    std::uint64_t history_invalidation_count = 0;
    std::array<double, 3> last_vector_source_delta{};
    std::array<float, 3> last_vector_packed_delta{};
    std::uint64_t vector_source_bytes = 0;
    std::uint64_t vector_render_cache_bytes = 0;
    std::uint64_t vector_gpu_bytes = 0;
    std::vector<std::uint64_t> vector_gpu_allocation_ids;
    std::uint64_t vector_bvh_cpu_bytes = 0;
    std::uint64_t frame_count = 0;
    std::uint64_t applied_command_revision = 0;
    std::uint64_t rendered_frame_revision = 0;
    bool taa_enabled = false;
    bool taa_history_valid = false;
    bool ssgi_enabled = false;
    bool ssgi_temporal_enabled = false;
    bool ssgi_history_valid = false;
    bool ssr_enabled = false;
    bool ssr_history_valid = false;
    bool fog_enabled = false;
    bool fog_history_valid = false;
    std::array<std::uint64_t, kTemporalHistorySlots> temporal_history_allocation_ids{};
    std::uint64_t terrain_revision = 0;
    std::uint64_t terrain_heightmap_allocation_id = 0;
    std::uint64_t terrain_heightmap_bytes = 0;
    std::uint64_t terrain_shadow_binding_revision = 0;
    std::uint64_t point_cloud_point_count = 0;
    std::uint64_t point_cloud_visible_point_count = 0;
    std::uint64_t point_cloud_source_bytes = 0;
    std::uint64_t point_cloud_render_cache_bytes = 0;
    std::uint64_t point_cloud_gpu_instance_bytes = 0;
    std::uint64_t point_cloud_gpu_instance_id = 0;
    std::uint32_t tracked_buffer_count = 0;
    std::uint32_t tracked_texture_count = 0;
    std::uint64_t tracked_total_bytes = 0;
    std::uint64_t host_visible_bytes = 0;
    std::uint64_t peak_host_visible_bytes = 0;
    std::uint64_t host_visible_limit_bytes = 0;
    bool within_host_visible_budget = false;
};

// The compact JSON object, all 54 members in the record's order; a number
// that is not finite is null.
std::string viewer_stats_json(const ViewerStats& stats);

// The budget holds while use has not passed the limit (use equal to the limit
// is within it).
constexpr bool within_host_visible_budget(std::uint64_t used, std::uint64_t limit) noexcept { return limit >= used; }

}  // namespace qv::viewer::ipc_state
