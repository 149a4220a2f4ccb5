// How the remote-control server hands one command to the IPC-mode window
// loop: queued with a reply channel, then waited for, within a deadline.
#pragma once

#include <chrono>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc_state/reply_channel.hpp"

namespace qv::viewer {

// The wait of a forwarded command: long enough for any command the viewer
// runs, short enough that a controller of a closed viewer hears of it.
inline constexpr std::chrono::milliseconds kForwardDeadline{300'000};

// Queues the command at the back of the shared queue and waits for its
// outcome: nothing on success, the viewer's refusal text, or "viewer command
// completion unavailable: ..." when the deadline passed or the loop dropped
// the command unanswered.
CommandReply forward_command(ViewerCmd command, std::chrono::milliseconds deadline = kForwardDeadline);

}  // namespace qv::viewer
