// The viewer's remote-control server: one detached thread that accepts TCP
// connections on the listener handed to it and serves them one at a time,
// line by line, until the stop channel fires. Requests that need the viewer go
// through the command sink; the rest are answered from the published state.
#pragma once

#include <functional>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc/server/stop_channel.hpp"
#include "viewer/ipc/server/tcp_listener.hpp"
#include "viewer/ipc_state/reply_channel.hpp"

namespace qv::viewer::ipc {

// Forwards one command to the window loop and returns its outcome: nothing on
// success, the error text otherwise.
using CommandSink = std::function<CommandReply(ViewerCmd)>;

// Knobs of the server; every member has the production default.
struct IpcServerOptions {};

// Starts the server thread and returns at once; the thread owns the listener.
void start_ipc_server(TcpListener listener, StopReceiver stop, CommandSink sink, IpcServerOptions options = {});

}  // namespace qv::viewer::ipc
