// Serving one accepted connection on the server thread: one request per line,
// one compact JSON reply per line, strictly in order, until the peer closes,
// a read or write fails, a line is not UTF-8 or too long, the peer fails to
// authenticate, or it stays idle past the idle timeout.
#pragma once

#include "viewer/ipc/server/ipc_server.hpp"

namespace qv::viewer::ipc::server {

enum class ConnectionEnd {
    Served,
    // The socket could not be duplicated for reading: the server cannot serve
    // any connection and stops.
    CloneFailed,
};

// Takes ownership of the socket and closes it before returning.
ConnectionEnd handle_ipc_connection(int socket_fd, const CommandSink& sink, const IpcServerOptions& options);

}  // namespace qv::viewer::ipc::server
