/*
 * Runs one batch of queued commands against the viewer and answers through their reply channels.
 * The batch is preflighted as a whole, sorted by priority and applied one command at a time. An
 * accepted snapshot request is not answered on the spot: its channel moves into SnapshotReplies,
 * which holds one request across batches, and settle() matches it by serial with what a frame
 * reports. A frame must therefore be followed by settle() for that request to hear its outcome.
 */
#include "viewer/window/ipc_batch.hpp"

#include <algorithm>
#include <variant>

#include "viewer/core/command_batch.hpp"
#include "viewer/core/snapshot_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer::window {

namespace {

bool is_snapshot(const commands::ViewerCmd& command) {
    return std::holds_alternative<commands::cmd::Snapshot>(command) || std::holds_alternative<commands::cmd::SnapshotWithSize>(command);
}

}  // namespace

SnapshotReplies::~SnapshotReplies() { abandon(); }

// Clearing held_ makes a second call do nothing, so the destructor sends no second answer after an
// explicit abandon().
void SnapshotReplies::abandon() {
    if (!held_) return;
    held_->reply.send("Snapshot failed: the viewer closed before a frame took the snapshot");
    held_.reset();
}

// Only one request can wait: two accepted snapshots in one batch mean that the first fails here,
// before any frame is drawn.
void SnapshotReplies::hold(std::uint64_t serial, ipc_state::ReplySender reply) {
    if (held_) held_->reply.send("Snapshot failed: replaced by a later snapshot request before a frame took it");
    held_ = Held{serial, std::move(reply)};
}

void SnapshotReplies::settle(IpcBatchTarget& target) {
    // Outcomes nobody waits for (the automatic snapshot, start-up requests)
    // are taken too, so an old one is never mistaken for a later request's.
    const auto outcome = target.take_snapshot_outcome();
    if (!held_) return;
    // With serial 4 held, outcome 4 is passed on as the answer. Outcome 3 is discarded and the
    // request stays held, unless the viewer's request serial has reached 5, which shows that a
    // later request took its place.
    if (outcome && outcome->first == held_->serial) {
        held_->reply.send(outcome->second);
        held_.reset();
    } else if (target.snapshot_request_serial() > held_->serial) {
        held_->reply.send("Snapshot failed: replaced by a later snapshot request before a frame took it");
        held_.reset();
    }
}

BatchEnd run_ipc_batch(IpcBatchTarget& target, std::vector<ipc_state::QueuedIpcCommand> batch, SnapshotReplies& snapshots) {
    // The preflight judges copies in arrival order; the commands stay with
    // their channels.
    std::vector<commands::ViewerCmd> copies;
    copies.reserve(batch.size());
    for (const ipc_state::QueuedIpcCommand& queued : batch) copies.push_back(queued.command);
    if (auto refused = target.preflight(copies)) {
        print_line_err("[viewer-ipc] command batch rejected: " + *refused);
        for (ipc_state::QueuedIpcCommand& queued : batch) queued.reply.send(*refused);
        return BatchEnd::Rejected;
    }
    // The sort moves each command together with its channel, and equal priorities keep their
    // arrival order: priorities 2, 1, 2 run as the second, the first, then the third command.
    std::stable_sort(batch.begin(), batch.end(), [](const ipc_state::QueuedIpcCommand& a, const ipc_state::QueuedIpcCommand& b) {
        return command_priority(a.command) < command_priority(b.command);
    });
    for (ipc_state::QueuedIpcCommand& queued : batch) {
        if (std::holds_alternative<commands::cmd::Quit>(queued.command)) {
            // A snapshot accepted earlier in this batch or at an earlier wake-up may still need
            // its frame. Settling must come after the render; if the frame reports no outcome, the
            // answer stays held for abandon().
            if (target.snapshot_pending()) {
                target.render_final_frame();
                snapshots.settle(target);
            }
            queued.reply.send(std::nullopt);
            // Everything sorted after Quit is dropped with its channel
            // closed unanswered when `batch` goes.
            return BatchEnd::Quit;
        }
        // Read before the command is moved into apply().
        const bool snapshot = is_snapshot(queued.command);
        ipc_state::CommandReply reply = target.apply(std::move(queued.command));
        // An empty reply means the command was accepted. For a snapshot that says nothing yet
        // about the file, so the channel is held; a refused snapshot is answered at once like any
        // other command.
        if (snapshot && !reply)
            snapshots.hold(target.snapshot_request_serial(), std::move(queued.reply));
        else
            queued.reply.send(std::move(reply));
    }
    return BatchEnd::Applied;
}

std::optional<std::string> ViewerBatchTarget::preflight(const std::vector<commands::ViewerCmd>& batch) {
    return viewer_.preflight_command_batch(batch);
}

std::optional<std::string> ViewerBatchTarget::apply(commands::ViewerCmd command) { return viewer_.handle_cmd(std::move(command)); }

bool ViewerBatchTarget::snapshot_pending() const { return viewer_.snapshots().pending(); }

std::uint64_t ViewerBatchTarget::snapshot_request_serial() const { return viewer_.snapshots().request_serial(); }

// An empty inner string stands for success, the same convention as a command reply, so settle()
// can send it unchanged.
std::optional<std::pair<std::uint64_t, std::optional<std::string>>> ViewerBatchTarget::take_snapshot_outcome() {
    auto outcome = viewer_.snapshots().take_outcome();
    if (!outcome) return std::nullopt;
    return std::make_pair(outcome->serial, std::move(outcome->failure));
}

void ViewerBatchTarget::render_final_frame() {
    viewer_.update(0.0f);
    (void)viewer_.render();
}

}  // namespace qv::viewer::window
