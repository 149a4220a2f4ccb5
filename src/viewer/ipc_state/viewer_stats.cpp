/*
 * Encodes one statistics record as a single JSON object, its members written one after another
 * under the names of their fields. Each value is turned into JSON text first, and the object
 * writer is handed that text. Nothing is locked here, so the caller passes a copy such as
 * ipc_stats_copy returns, or holds the statistics mutex for the whole call.
 */
#include "viewer/ipc_state/viewer_stats.hpp"

#include "foundation/util/json_text.hpp"

namespace qv::viewer::ipc_state {

namespace {

namespace json = foundation::util::json;

// Yields a bare JSON literal; passing it through json::quote would turn the flag into a string.
std::string boolean(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string viewer_stats_json(const ViewerStats& s) {
    json::ObjectWriter o;
    // A new statistic needs a field in ViewerStats and a line here, since nothing ties the two
    // together: a field without a line still compiles but is absent from the text.
    o.member("adapter_name", json::quote(s.adapter_name));
    o.member("adapter_vendor", json::unsigned_number(s.adapter_vendor));
    o.member("adapter_device", json::unsigned_number(s.adapter_device));
    o.member("adapter_backend", json::quote(s.adapter_backend));
    o.member("adapter_device_type", json::quote(s.adapter_device_type));
    o.member("adapter_driver", json::quote(s.adapter_driver));
    o.member("adapter_driver_info", json::quote(s.adapter_driver_info));
    o.member("vb_ready", boolean(s.vb_ready));
    o.member("vertex_count", json::unsigned_number(s.vertex_count));
    o.member("index_count", json::unsigned_number(s.index_count));
    o.member("scene_has_mesh", boolean(s.scene_has_mesh));
    // Counters of 64 bits go out as plain numbers; a peer whose parser holds numbers as doubles
    // reads them exactly up to 9007199254740992 (2^53).
    o.member("transform_version", json::unsigned_number(s.transform_version));
    o.member("transform_is_identity", boolean(s.transform_is_identity));
    o.member("active_camera", json::quote(s.active_camera));
    o.member("camera_anchor_origin", json::number_array(s.camera_anchor_origin));
    o.member("camera_rebase_count", json::unsigned_number(s.camera_rebase_count));
    o.member("history_invalidation_count", json::unsigned_number(s.history_invalidation_count));
    o.member("last_vector_source_delta", json::number_array(s.last_vector_source_delta));
    o.member("last_vector_packed_delta", json::number_array(s.last_vector_packed_delta));
    o.member("vector_source_bytes", json::unsigned_number(s.vector_source_bytes));
    o.member("vector_render_cache_bytes", json::unsigned_number(s.vector_render_cache_bytes));
    o.member("vector_gpu_bytes", json::unsigned_number(s.vector_gpu_bytes));
    // The number of identifiers varies, so the array is written item by item; with none the loop
    // adds nothing and the member is still written.
    json::ArrayWriter ids;
    for (std::uint64_t id : s.vector_gpu_allocation_ids) ids.item(json::unsigned_number(id));
    o.member("vector_gpu_allocation_ids", ids.finish());
    o.member("vector_bvh_cpu_bytes", json::unsigned_number(s.vector_bvh_cpu_bytes));
    o.member("frame_count", json::unsigned_number(s.frame_count));
    // update_ipc_revision_stats stores both revisions under one lock, so the pair in a locked copy
    // belongs to one update.
    o.member("applied_command_revision", json::unsigned_number(s.applied_command_revision));
    o.member("rendered_frame_revision", json::unsigned_number(s.rendered_frame_revision));
    o.member("taa_enabled", boolean(s.taa_enabled));
    o.member("taa_history_valid", boolean(s.taa_history_valid));
    o.member("ssgi_enabled", boolean(s.ssgi_enabled));
    o.member("ssgi_temporal_enabled", boolean(s.ssgi_temporal_enabled));
    o.member("ssgi_history_valid", boolean(s.ssgi_history_valid));
    o.member("ssr_enabled", boolean(s.ssr_enabled));
    o.member("ssr_history_valid", boolean(s.ssr_history_valid));
    o.member("fog_enabled", boolean(s.fog_enabled));
    o.member("fog_history_valid", boolean(s.fog_history_valid));
    // Six entries whatever effects are enabled, since a slot is known by its position; leaving out
    // an unused one would shift those after it.
    o.member("temporal_history_allocation_ids", json::number_array(s.temporal_history_allocation_ids));
    o.member("terrain_revision", json::unsigned_number(s.terrain_revision));
    o.member("terrain_heightmap_allocation_id", json::unsigned_number(s.terrain_heightmap_allocation_id));
    o.member("terrain_heightmap_bytes", json::unsigned_number(s.terrain_heightmap_bytes));
    o.member("terrain_shadow_binding_revision", json::unsigned_number(s.terrain_shadow_binding_revision));
    o.member("point_cloud_point_count", json::unsigned_number(s.point_cloud_point_count));
    o.member("point_cloud_visible_point_count", json::unsigned_number(s.point_cloud_visible_point_count));
    o.member("point_cloud_source_bytes", json::unsigned_number(s.point_cloud_source_bytes));
    o.member("point_cloud_render_cache_bytes", json::unsigned_number(s.point_cloud_render_cache_bytes));
    o.member("point_cloud_gpu_instance_bytes", json::unsigned_number(s.point_cloud_gpu_instance_bytes));
    o.member("point_cloud_gpu_instance_id", json::unsigned_number(s.point_cloud_gpu_instance_id));
    o.member("tracked_buffer_count", json::unsigned_number(s.tracked_buffer_count));
    o.member("tracked_texture_count", json::unsigned_number(s.tracked_texture_count));
    o.member("tracked_total_bytes", json::unsigned_number(s.tracked_total_bytes));
    o.member("host_visible_bytes", json::unsigned_number(s.host_visible_bytes));
    o.member("peak_host_visible_bytes", json::unsigned_number(s.peak_host_visible_bytes));
    o.member("host_visible_limit_bytes", json::unsigned_number(s.host_visible_limit_bytes));
    // Written as stored, not worked out from the byte figures above, so whoever fills the record
    // must set the flag along with them.
    o.member("within_host_visible_budget", boolean(s.within_host_visible_budget));
    return o.finish();
}

}  // namespace qv::viewer::ipc_state
