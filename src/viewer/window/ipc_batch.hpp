// One command step of IPC mode: the batch drained from the shared queue is
// checked as a whole, sorted stably by priority and applied, each command
// answered on its own channel right after it ran. Snapshot requests are
// answered by the frame that serves them, so a controller that hears success
// finds the file written.
//
// The step works on the viewer through a narrow interface so that its order
// of applying and answering can be checked without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer {
class Viewer;
}  // namespace qv::viewer

namespace qv::viewer::window {


// What the command step needs of the viewer.
class IpcBatchTarget {
public:
    virtual ~IpcBatchTarget() = default;
    virtual std::optional<std::string> preflight(const std::vector<commands::ViewerCmd>& batch) = 0;
    virtual std::optional<std::string> apply(commands::ViewerCmd command) = 0;
    virtual bool snapshot_pending() const = 0;
    // The serial of the latest snapshot request (0 before the first).
    virtual std::uint64_t snapshot_request_serial() const = 0;
    // The outcome of the last snapshot a frame served, taken once.
    virtual std::optional<std::pair<std::uint64_t, std::optional<std::string>>> take_snapshot_outcome() = 0;
    // One more frame, with no time passing: it writes the pending snapshot.
    virtual void render_final_frame() = 0;
};

// The answer of a snapshot request that waits for its frame.
class SnapshotReplies {
public:
    SnapshotReplies() = default;
    SnapshotReplies(const SnapshotReplies&) = delete;
    SnapshotReplies& operator=(const SnapshotReplies&) = delete;
    // Closing unanswered would tell the controller nothing: it hears why.
    ~SnapshotReplies();

    // Holds the answer of the request that has this serial; an earlier one
    // still held was replaced before any frame took it and fails.
    void hold(std::uint64_t serial, ipc_state::ReplySender reply);
    // Answers the held request once the viewer reports its outcome (or once
    // a later request replaced it).
    void settle(IpcBatchTarget& target);
    bool holding() const { return held_.has_value(); }
    // Fails the held request: no frame will serve it any more.
    void abandon();

private:
    struct Held {
        std::uint64_t serial;
        ipc_state::ReplySender reply;
    };
    std::optional<Held> held_;
};

enum class BatchEnd {
    Applied,   // every command ran and was answered
    Rejected,  // the preflight refused the batch: all answered with its text
    Quit,      // Quit was answered; the loop stops
};

// Applies one drained batch (in arrival order), as the IPC-mode loop does at
// every about-to-wait. Every command is answered except those sorted after
// a Quit, whose channels close unanswered.
BatchEnd run_ipc_batch(IpcBatchTarget& target, std::vector<ipc_state::QueuedIpcCommand> batch, SnapshotReplies& snapshots);

// The viewer behind the interface.
class ViewerBatchTarget final : public IpcBatchTarget {
public:
    explicit ViewerBatchTarget(Viewer& viewer) : viewer_(viewer) {}
    std::optional<std::string> preflight(const std::vector<commands::ViewerCmd>& batch) override;
    std::optional<std::string> apply(commands::ViewerCmd command) override;
    bool snapshot_pending() const override;
    std::uint64_t snapshot_request_serial() const override;
    std::optional<std::pair<std::uint64_t, std::optional<std::string>>> take_snapshot_outcome() override;
    void render_final_frame() override;

private:
    Viewer& viewer_;
};

}  // namespace qv::viewer::window
