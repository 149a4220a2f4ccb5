/*
 * Puts a command on the shared queue and blocks the calling thread until its outcome is settled.
 * The sending half of a fresh reply channel travels with the command while the receiving half
 * stays here, so each call waits for its own reply. The queue's mutex is held for the push alone,
 * never during the wait, so other users of the queue are not blocked meanwhile.
 */
#include "viewer/ipc/server/forward_command.hpp"

#include <algorithm>
#include <mutex>
#include <variant>

#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer::ipc::server {

namespace {

// How often a wait looks at the run: a closed viewer is noticed within this.
constexpr std::chrono::milliseconds kRunCheckInterval{50};

// Without a receiver the run never counts as ended.
bool run_ended(const std::optional<StopReceiver>& run) {
    return run && (run->stop_signalled() || run->sender_gone());
}

}  // namespace

ipc_state::CommandReply forward_command(commands::ViewerCmd command, std::chrono::milliseconds deadline,
                             const std::optional<StopReceiver>& run) {
    // Tested before the push, so a command for an ended run is not queued.
    if (run_ended(run)) return std::string(kViewerClosedText);
    ipc_state::ReplyChannel channel = ipc_state::make_reply_channel();
    {
        auto& queue = ipc_state::get_ipc_queue();
        std::lock_guard lock(queue.mutex);
        queue.value.push_back(ipc_state::QueuedIpcCommand{std::move(command), std::move(channel.sender)});
    }
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // Worked out afresh on each pass: with a run and 120 ms left, the waits are about 50, 50
        // and 20 ms. It can turn negative, hence the clamp to zero below.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const auto slice = run ? std::min(left, kRunCheckInterval) : left;
        ipc_state::ReplyWait outcome = channel.receiver.wait_for(std::max(slice, std::chrono::milliseconds{0}));
        // The reply is examined before the clock and the run, so one that arrives in the last
        // slice still counts.
        if (auto* reply = std::get_if<ipc_state::CommandReply>(&outcome)) return std::move(*reply);
        if (std::holds_alternative<ipc_state::ReplyClosed>(outcome))
            return std::string(kCompletionUnavailable) + "channel is empty and sending half is closed";
        if (std::chrono::steady_clock::now() >= until)
            return std::string(kCompletionUnavailable) + "timed out waiting on channel";
        if (run_ended(run)) return std::string(kViewerClosedText);
    }
}

CommandSink make_forwarding_sink(StopReceiver run, std::chrono::milliseconds deadline) {
    // The closure owns the receiver, so it lives as long as the sink.
    return [run = std::optional<StopReceiver>(std::move(run)), deadline](commands::ViewerCmd command) {
        return forward_command(std::move(command), deadline, run);
    };
}

}  // namespace qv::viewer::ipc::server
