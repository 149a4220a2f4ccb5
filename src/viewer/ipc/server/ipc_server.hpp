// The viewer's remote-control server: one detached thread that accepts TCP
// connections on the listener handed to it and serves them one at a time,
// line by line, until the run's stop channel fires (or its sender is gone).
// Requests that need the viewer go through the command sink; the rest are
// answered from the published state.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc/server/stop_channel.hpp"
#include "viewer/ipc/server/tcp_listener.hpp"
#include "viewer/ipc_state/reply_channel.hpp"

namespace qv::viewer::ipc::server {

// Forwards one command to the window loop and returns its outcome: nothing on
// success, the error text otherwise.
using CommandSink = std::function<ipc_state::CommandReply(commands::ViewerCmd)>;

// A request line longer than this, line feed included, is refused and its
// connection closed: a peer cannot make the server hold more.
inline constexpr std::size_t kMaxRequestLineBytes = 64u * 1024u * 1024u;

// Knobs of the server; every member has the production default.
struct IpcServerOptions {
    // A receive that waits this long gives up and is tried again; the line
    // collected so far is kept.
    std::chrono::milliseconds read_timeout{300'000};
    // A reply the peer does not take within this ends the connection.
    std::chrono::milliseconds write_timeout{30'000};
    // A connection that has not completed a line this long after it opened or
    // after its last reply is closed, however many bytes trickle in: the
    // server serves one connection at a time and a peer must not hold it.
    std::chrono::milliseconds idle_timeout{300'000};
    std::size_t max_line_bytes = kMaxRequestLineBytes;
    // When set, the first line of every connection must be exactly this text
    // (compared in constant time), else the peer is refused and disconnected.
    std::optional<std::string> token;
    // The folder remote snapshots are confined to (empty: the working
    // directory when the request is translated).
    std::filesystem::path output_dir;
};

// Starts the server thread and returns at once; the thread owns the listener
// and closes it when it ends. Once the run has ended, forwarded commands are
// refused at once and queries still answer from the last published state.
void start_ipc_server(TcpListener listener, StopReceiver stop, CommandSink sink, IpcServerOptions options = {});

}  // namespace qv::viewer::ipc::server
