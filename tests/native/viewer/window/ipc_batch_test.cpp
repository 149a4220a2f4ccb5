/*
 * Drives run_ipc_batch and SnapshotReplies against a scripted target and compares the order of
 * effects with the order of replies. Commands go in with a reply sender each while the test keeps
 * the receivers; the target logs its calls as text, and its hooks let a test read the receivers in
 * the middle of a batch. Snapshot replies can outlive their batch: they wait in SnapshotReplies
 * until settle meets an outcome with their serial, a later request replaces them, or abandon ends
 * them.
 */
#include "viewer/window/ipc_batch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace qv::viewer::window {
namespace {

using namespace std::chrono_literals;

// Records what the step does to the viewer, in order.
class FakeTarget final : public IpcBatchTarget {
public:
    std::vector<std::string> events;
    // Handed back by preflight; while empty, the batch goes ahead.
    std::optional<std::string> refuse_batch;
    std::function<std::optional<std::string>(const commands::ViewerCmd&)> refuse;
    std::function<void()> on_apply;
    std::function<void()> on_final_frame;
    bool pending = false;
    // Counts applied snapshots, so the first request has serial 1 and an outcome with serial 0
    // matches none.
    std::uint64_t serial = 0;
    // The serial a frame served and its error text; an empty error means the snapshot was written.
    std::optional<std::pair<std::uint64_t, std::optional<std::string>>> outcome;

    std::optional<std::string> preflight(const std::vector<commands::ViewerCmd>& batch) override {
        std::string names;
        for (const commands::ViewerCmd& c : batch) names += (names.empty() ? "" : ",") + commands::diagnostic_text(c);
        events.push_back("preflight " + names);
        return refuse_batch;
    }
    std::optional<std::string> apply(commands::ViewerCmd command) override {
        // The hook runs before the command is logged or changes any state, so it sees the replies
        // exactly as the previous command left them.
        if (on_apply) on_apply();
        events.push_back("apply " + commands::diagnostic_text(command));
        if (std::holds_alternative<commands::cmd::Snapshot>(command)) {
            pending = true;
            ++serial;
        }
        return refuse ? refuse(command) : std::nullopt;
    }
    bool snapshot_pending() const override { return pending; }
    std::uint64_t snapshot_request_serial() const override { return serial; }
    std::optional<std::pair<std::uint64_t, std::optional<std::string>>> take_snapshot_outcome() override {
        // Hands the outcome over once and clears it, so a second settle cannot answer a later
        // request with an old result.
        return std::exchange(outcome, std::nullopt);
    }
    void render_final_frame() override {
        events.push_back("final frame");
        // Called while the snapshot is still pending and no outcome exists, so a test can show
        // that nothing was answered ahead of the frame.
        if (on_final_frame) on_final_frame();
        // The frame writes the pending snapshot.
        pending = false;
        outcome = std::make_pair(serial, std::optional<std::string>{});
    }
};

struct Queued {
    std::vector<ipc_state::QueuedIpcCommand> batch;
    std::vector<ipc_state::ReplyReceiver> receivers;
};

// Gives each command its own channel: the sender travels with the command, the receiver stays
// here. Sorting the batch does not touch the receivers, so receivers[i] belongs to the i-th
// command as the test wrote it, not as it ran.
Queued queue(std::vector<commands::ViewerCmd> commands) {
    Queued q;
    for (commands::ViewerCmd& c : commands) {
        ipc_state::ReplyChannel channel = ipc_state::make_reply_channel();
        q.batch.push_back(ipc_state::QueuedIpcCommand{std::move(c), std::move(channel.sender)});
        q.receivers.push_back(std::move(channel.receiver));
    }
    return q;
}

// "ok", the refusal text, "closed", or "waiting" while nothing was answered.
std::string answer(ipc_state::ReplyReceiver& receiver) {
    // A zero wait polls, so an unanswered command reads as waiting instead of blocking the test.
    // Reading does not use the reply up: the first test gets ok from receiver 1 inside the hook
    // and again after the batch.
    const ipc_state::ReplyWait w = receiver.wait_for(0ms);
    // A reply is itself an optional: text inside is the refusal, empty means the command
    // succeeded.
    if (const auto* reply = std::get_if<ipc_state::CommandReply>(&w)) return *reply ? **reply : "ok";
    if (std::holds_alternative<ipc_state::ReplyClosed>(w)) return "closed";
    return "waiting";
}

// A camera pose that sorts ahead of SetFov; the target is left at its default, which prints as the
// origin.
commands::ViewerCmd look_at() {
    commands::cmd::SetCamLookAt c;
    c.eye = {0.0, 0.0, 5.0};
    c.up = {0.0f, 1.0f, 0.0f};
    return c;
}

// Only the look-at changes place. The two SetFov commands stay on either side of Quit, so 50 is
// applied and 70 is dropped.
TEST(IpcBatch, SortsByPriorityAnswersEachRightAfterItRanAndDropsWhatFollowsQuit) {
    FakeTarget target;
    Queued q = queue({commands::cmd::SetFov{50.0f}, look_at(), commands::cmd::Quit{}, commands::cmd::SetFov{70.0f}});
    // Before each command runs, every earlier one in sorted order has its answer.
    std::vector<std::vector<std::string>> seen;
    auto receivers = std::move(q.receivers);
    target.on_apply = [&] {
        std::vector<std::string> now;
        for (ipc_state::ReplyReceiver& r : receivers) now.push_back(answer(r));
        seen.push_back(now);
    };
    SnapshotReplies snapshots;
    EXPECT_EQ(run_ipc_batch(target, std::move(q.batch), snapshots), BatchEnd::Quit);
    // Preflight gets the batch in the order it was queued, before sorting, and Quit itself never
    // reaches apply.
    const std::vector<std::string> expected_events = {
        "preflight SetFov(50.0),SetCamLookAt { eye: [0.0, 0.0, 5.0], target: [0.0, 0.0, 0.0], up: [0.0, 1.0, 0.0] },"
        "Quit,SetFov(70.0)",
        "apply SetCamLookAt { eye: [0.0, 0.0, 5.0], target: [0.0, 0.0, 0.0], up: [0.0, 1.0, 0.0] }",
        "apply SetFov(50.0)",
    };
    EXPECT_EQ(target.events, expected_events);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::vector<std::string>{"waiting", "waiting", "waiting", "waiting"}));
    // Index 1 is the look-at, queued second but run first; its reply is already there when
    // SetFov(50) starts.
    EXPECT_EQ(seen[1], (std::vector<std::string>{"waiting", "ok", "waiting", "waiting"}));
    EXPECT_EQ(answer(receivers[0]), "ok");
    EXPECT_EQ(answer(receivers[1]), "ok");
    EXPECT_EQ(answer(receivers[2]), "ok");
    // The dropped command gets no reply; its sender goes away with the batch, which the receiver
    // reports as closed.
    EXPECT_EQ(answer(receivers[3]), "closed");
}

// A refusal from apply goes to that command alone; the next one still runs and the batch still
// ends as Applied, not Rejected.
TEST(IpcBatch, ARefusedCommandDoesNotStopTheBatch) {
    FakeTarget target;
    target.refuse = [](const commands::ViewerCmd& c) -> std::optional<std::string> {
        if (std::holds_alternative<commands::cmd::SetFov>(c)) return "fov_rejected unchanged_state=true";
        return std::nullopt;
    };
    Queued q = queue({commands::cmd::SetFov{50.0f}, commands::cmd::SetZScale{2.0f}});
    SnapshotReplies snapshots;
    EXPECT_EQ(run_ipc_batch(target, std::move(q.batch), snapshots), BatchEnd::Applied);
    EXPECT_EQ(answer(q.receivers[0]), "fov_rejected unchanged_state=true");
    EXPECT_EQ(answer(q.receivers[1]), "ok");
}

// The refused batch holds a Quit, yet the result is Rejected: a Quit in it does not close the
// viewer.
TEST(IpcBatch, ARejectedBatchAnswersEveryCommandWithTheRefusalAndAppliesNone) {
    FakeTarget target;
    target.refuse_batch = "ambiguous prospective batch: conflicting general camera poses";
    Queued q = queue({look_at(), commands::cmd::SetFov{50.0f}, commands::cmd::Quit{}});
    SnapshotReplies snapshots;
    EXPECT_EQ(run_ipc_batch(target, std::move(q.batch), snapshots), BatchEnd::Rejected);
    ASSERT_EQ(target.events.size(), 1u);  // the preflight alone
    for (ipc_state::ReplyReceiver& r : q.receivers) EXPECT_EQ(answer(r), *target.refuse_batch);
    // An empty batch is checked too.
    FakeTarget empty;
    EXPECT_EQ(run_ipc_batch(empty, {}, snapshots), BatchEnd::Applied);
    // With no commands the joined names are empty, which leaves the log entry with just its
    // trailing space.
    EXPECT_EQ(empty.events, std::vector<std::string>{"preflight "});
}

// Applying the snapshot sets pending and serial 1. Quit then finds it pending and draws the final
// frame, whose outcome carries serial 1 and so answers the snapshot.
TEST(IpcBatch, QuitWithASnapshotPendingDrawsOneFrameThatAnswersTheSnapshotBeforeQuit) {
    FakeTarget target;
    Queued q = queue({commands::cmd::Snapshot{"a.png"}, commands::cmd::Quit{}});
    std::vector<std::string> at_final_frame;
    target.on_final_frame = [&] {
        for (ipc_state::ReplyReceiver& r : q.receivers) at_final_frame.push_back(answer(r));
    };
    SnapshotReplies snapshots;
    EXPECT_EQ(run_ipc_batch(target, std::move(q.batch), snapshots), BatchEnd::Quit);
    EXPECT_EQ(target.events,
              (std::vector<std::string>{"preflight Snapshot(Some(\"a.png\")),Quit", "apply Snapshot(Some(\"a.png\"))", "final frame"}));
    // Neither was answered before the frame; both after, the snapshot first.
    EXPECT_EQ(at_final_frame, (std::vector<std::string>{"waiting", "waiting"}));
    EXPECT_EQ(answer(q.receivers[0]), "ok");
    EXPECT_EQ(answer(q.receivers[1]), "ok");
    // Without a pending snapshot, Quit draws nothing.
    FakeTarget plain;
    Queued quit = queue({commands::cmd::Quit{}});
    EXPECT_EQ(run_ipc_batch(plain, std::move(quit.batch), snapshots), BatchEnd::Quit);
    EXPECT_EQ(plain.events, std::vector<std::string>{"preflight Quit"});
}

// No frame is drawn here; the test plays the frame by setting outcome by hand. The four requests
// get serials 1 to 4 from the one target, and each outcome must name the serial it serves.
TEST(IpcBatch, ASnapshotIsAnsweredByTheFrameThatServesItAndAReplacedOneFails) {
    FakeTarget target;
    SnapshotReplies snapshots;
    Queued first = queue({commands::cmd::Snapshot{"a.png"}});
    run_ipc_batch(target, std::move(first.batch), snapshots);
    EXPECT_EQ(answer(first.receivers[0]), "waiting");
    // A frame that served no request (or an older one) answers nothing.
    target.outcome = std::make_pair(std::uint64_t{0}, std::optional<std::string>{});
    // The request waits for serial 1 and the outcome says 0, so settle takes the outcome but
    // leaves the reply open.
    snapshots.settle(target);
    EXPECT_EQ(answer(first.receivers[0]), "waiting");

    Queued second = queue({commands::cmd::Snapshot{"b.png"}});
    run_ipc_batch(target, std::move(second.batch), snapshots);
    // The first request fails as soon as the second is applied, without waiting for a settle.
    EXPECT_EQ(answer(first.receivers[0]), "Snapshot failed: replaced by a later snapshot request before a frame took it");
    EXPECT_EQ(answer(second.receivers[0]), "waiting");
    target.outcome = std::make_pair(std::uint64_t{2}, std::optional<std::string>{"Snapshot failed: failed to write PNG"});
    snapshots.settle(target);
    // The frame's error text reaches the client unchanged.
    EXPECT_EQ(answer(second.receivers[0]), "Snapshot failed: failed to write PNG");

    Queued third = queue({commands::cmd::Snapshot{"c.png"}});
    run_ipc_batch(target, std::move(third.batch), snapshots);
    target.outcome = std::make_pair(std::uint64_t{3}, std::optional<std::string>{});
    snapshots.settle(target);
    EXPECT_EQ(answer(third.receivers[0]), "ok");

    // One no frame took when the loop ends fails with a reason.
    Queued last = queue({commands::cmd::Snapshot{"d.png"}});
    run_ipc_batch(target, std::move(last.batch), snapshots);
    // Serial 4 never gets an outcome, so without this call its client would be left waiting.
    snapshots.abandon();
    EXPECT_EQ(answer(last.receivers[0]), "Snapshot failed: the viewer closed before a frame took the snapshot");
}

}  // namespace
}  // namespace qv::viewer::window
