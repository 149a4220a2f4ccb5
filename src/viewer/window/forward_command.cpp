/*
 * Puts a command and the sending half of a fresh reply channel on the shared queue, then blocks
 * the calling thread on the receiving half.
 */
#include "viewer/window/forward_command.hpp"

#include <utility>
#include <variant>

#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer {

CommandReply forward_command(ViewerCmd command, std::chrono::milliseconds deadline) {
    ReplyChannel channel = make_reply_channel();
    {
        // The lock ends with this block, before the wait: the loop needs the same mutex to drain
        // the queue.
        auto& queue = get_ipc_queue();
        std::lock_guard lock(queue.mutex);
        queue.value.push_back(QueuedIpcCommand{std::move(command), std::move(channel.sender)});
    }
    // A timeout does not take the command back; it stays queued and may still run later.
    const ReplyWait outcome = channel.receiver.wait_for(deadline);
    if (const auto* reply = std::get_if<CommandReply>(&outcome)) return *reply;
    if (std::holds_alternative<ReplyTimedOut>(outcome))
        return std::string("viewer command completion unavailable: timed out waiting on channel");
    return std::string("viewer command completion unavailable: channel is empty and sending half is closed");
}

}  // namespace qv::viewer
