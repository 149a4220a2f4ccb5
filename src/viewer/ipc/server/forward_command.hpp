// Forwarding one command to the window loop: it goes on the shared queue with
// a one-slot reply channel, and the server thread waits for the outcome, up
// to a deadline on the monotonic clock. A run whose loop has ended (its stop
// channel fired or its sender is gone) answers at once instead, since nothing
// will ever drain the queue again.
#pragma once

#include <chrono>
#include <optional>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc/server/ipc_server.hpp"
#include "viewer/ipc/server/stop_channel.hpp"
#include "viewer/ipc_state/reply_channel.hpp"

namespace qv::viewer::ipc::server {

inline constexpr std::chrono::milliseconds kForwardDeadline{300'000};

// "viewer command completion unavailable: " and the reason.
inline constexpr std::string_view kCompletionUnavailable = "viewer command completion unavailable: ";
inline constexpr std::string_view kViewerClosedText = "viewer command completion unavailable: viewer has closed";

// Queues the command and returns its outcome: nothing on success, the
// viewer's text, or the completion-unavailable text when the channel was
// dropped unanswered, the deadline passed (an outcome sent later is lost) or
// the run ended. With a stop receiver the wait watches the run as well.
ipc_state::CommandReply forward_command(commands::ViewerCmd command, std::chrono::milliseconds deadline = kForwardDeadline,
                             const std::optional<StopReceiver>& run = std::nullopt);

// The sink a run hands its server: forward_command with this deadline,
// watching the run's stop channel.
CommandSink make_forwarding_sink(StopReceiver run, std::chrono::milliseconds deadline = kForwardDeadline);

}  // namespace qv::viewer::ipc::server
