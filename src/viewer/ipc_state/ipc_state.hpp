// The process-wide state the window loop and the remote server share: the
// command queue from the server to the loop, and what the viewer publishes
// for the server to read (statistics, pick events, the lasso state, pending
// bundle requests, the scene-review summary, the volumetrics report).
//
// Each global is created on first use from whichever thread (a function-local
// static, so two first callers create it once) and lives until the process
// ends; each has its own mutex, no operation holds two, and no command is
// applied and no GPU work is done while one is held. A failure while a lock
// is held unwinds through the lock guard and releases it, and nothing here
// can fail half-way through a write, so no global is ever left in a state a
// later reader must distrust: there is no "broken lock" path to take.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/picking/types.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc_state/published_records.hpp"
#include "viewer/ipc_state/reply_channel.hpp"
#include "viewer/ipc_state/viewer_stats.hpp"

namespace qv::viewer::ipc_state {

// A value behind its own mutex; callers lock `mutex` around any use of `value`.
template <class T>
struct Shared {
    std::mutex mutex;
    T value;
};

// A remote command on its way to the window loop with the channel its
// outcome goes back on.
struct QueuedIpcCommand {
    commands::ViewerCmd command;
    ReplySender reply;
};

struct PendingBundleSave {
    std::string path;
    std::optional<std::string> name;
};

Shared<std::deque<QueuedIpcCommand>>& get_ipc_queue();
Shared<ViewerStats>& get_ipc_stats();
Shared<std::vector<render::picking::PickEvent>>& get_pick_events();
// "inactive" until the lasso is switched on; only ever "inactive" or "active".
Shared<std::string>& get_lasso_state();
Shared<SceneReviewSnapshot>& get_scene_review_state();
Shared<TerrainVolumetricsReport>& get_terrain_volumetrics_report();

// A new request replaces one not yet taken; a take empties the slot.
void set_pending_bundle_save(std::string path, std::optional<std::string> name);
std::optional<PendingBundleSave> take_pending_bundle_save();
void set_pending_bundle_load(std::string path);
std::optional<std::string> take_pending_bundle_load();

// The publishing functions: each writes only its own members.
void update_ipc_stats(bool vb_ready, std::uint32_t vertex_count, std::uint32_t index_count, bool scene_has_mesh);
// Both revisions in one locked write, so a reader never sees a rendered
// revision newer than the applied one of the same update.
void update_ipc_revision_stats(std::uint64_t applied_command_revision, std::uint64_t rendered_frame_revision);
void update_ipc_transform_stats(std::uint64_t transform_version, bool transform_is_identity);
void update_scene_review_state(SceneReviewSnapshot snapshot);
void update_terrain_volumetrics_report(TerrainVolumetricsReport report);

// A locked copy of the statistics, for the server and the tests.
ViewerStats ipc_stats_copy();

}  // namespace qv::viewer::ipc_state
