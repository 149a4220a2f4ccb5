/*
 * Holds the process-wide state that the window loop and the server thread share, each value paired
 * with its own mutex. The getters hand out references without locking, so their callers lock; the
 * set, take, update and copy functions lock for themselves. Bundle requests are reached only
 * through their set and take functions, which keep at most one request of each kind. Statistics
 * arrive in separate partial updates and leave as one whole copy.
 */
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer::ipc_state {

namespace {

// Save and load have separate locks and slots, so a load request never replaces a pending save.
struct BundleRequests {
    Shared<std::optional<PendingBundleSave>> save;
    Shared<std::optional<std::string>> load;
};

// Every global here is made on first use and never destroyed: the server
// thread is detached and may still be answering a connection while the
// process exits, so it must never read an object whose destructor has run.
BundleRequests& bundle_requests() {
    static BundleRequests* const requests = new BundleRequests();
    return *requests;
}

}  // namespace

Shared<std::deque<QueuedIpcCommand>>& get_ipc_queue() {
    static auto* const queue = new Shared<std::deque<QueuedIpcCommand>>();
    return *queue;
}

Shared<ViewerStats>& get_ipc_stats() {
    static auto* const stats = new Shared<ViewerStats>();
    return *stats;
}

Shared<std::vector<render::picking::PickEvent>>& get_pick_events() {
    static auto* const events = new Shared<std::vector<render::picking::PickEvent>>();
    return *events;
}

Shared<std::string>& get_lasso_state() {
    // Built in place from its members, since a mutex can be neither copied nor moved; a default
    // string would start out empty instead of "inactive".
    static auto* const state = new Shared<std::string>{{}, "inactive"};
    return *state;
}

Shared<SceneReviewSnapshot>& get_scene_review_state() {
    static auto* const state = new Shared<SceneReviewSnapshot>();
    return *state;
}

Shared<TerrainVolumetricsReport>& get_terrain_volumetrics_report() {
    static auto* const report = new Shared<TerrainVolumetricsReport>();
    return *report;
}

void set_pending_bundle_save(std::string path, std::optional<std::string> name) {
    auto& slot = bundle_requests().save;
    std::lock_guard lock(slot.mutex);
    slot.value = PendingBundleSave{std::move(path), std::move(name)};
}

std::optional<PendingBundleSave> take_pending_bundle_save() {
    auto& slot = bundle_requests().save;
    std::lock_guard lock(slot.mutex);
    // Moving out of an optional leaves it engaged, so the exchange also empties the slot;
    // otherwise the next take would return the request again, with moved-from strings.
    return std::exchange(slot.value, std::nullopt);
}

void set_pending_bundle_load(std::string path) {
    auto& slot = bundle_requests().load;
    std::lock_guard lock(slot.mutex);
    slot.value = std::move(path);
}

std::optional<std::string> take_pending_bundle_load() {
    auto& slot = bundle_requests().load;
    std::lock_guard lock(slot.mutex);
    return std::exchange(slot.value, std::nullopt);
}

void update_ipc_stats(bool vb_ready, std::uint32_t vertex_count, std::uint32_t index_count, bool scene_has_mesh) {
    auto& stats = get_ipc_stats();
    std::lock_guard lock(stats.mutex);
    stats.value.vb_ready = vb_ready;
    stats.value.vertex_count = vertex_count;
    stats.value.index_count = index_count;
    stats.value.scene_has_mesh = scene_has_mesh;
}

void update_ipc_revision_stats(std::uint64_t applied_command_revision, std::uint64_t rendered_frame_revision) {
    auto& stats = get_ipc_stats();
    std::lock_guard lock(stats.mutex);
    stats.value.applied_command_revision = applied_command_revision;
    stats.value.rendered_frame_revision = rendered_frame_revision;
}

void update_ipc_transform_stats(std::uint64_t transform_version, bool transform_is_identity) {
    auto& stats = get_ipc_stats();
    std::lock_guard lock(stats.mutex);
    stats.value.transform_version = transform_version;
    stats.value.transform_is_identity = transform_is_identity;
}

void update_scene_review_state(SceneReviewSnapshot snapshot) {
    auto& state = get_scene_review_state();
    std::lock_guard lock(state.mutex);
    // The snapshot was built before the lock was taken, so the lock covers a move rather than a
    // deep copy of the lists.
    state.value = std::move(snapshot);
}

void update_terrain_volumetrics_report(TerrainVolumetricsReport report) {
    auto& slot = get_terrain_volumetrics_report();
    std::lock_guard lock(slot.mutex);
    slot.value = std::move(report);
}

ViewerStats ipc_stats_copy() {
    auto& stats = get_ipc_stats();
    std::lock_guard lock(stats.mutex);
    // The return value is copied before the guard releases the mutex, so no update can land in the
    // middle of it.
    return stats.value;
}

}  // namespace qv::viewer::ipc_state
