// The viewer's remote-controlled event loop: a server thread takes requests
// from another process and queues viewer commands; this loop drains the
// queue at every wake-up (at least every 8 ms), checks, orders, applies and
// answers them, and draws. Like the plain loop it runs on the process's
// main thread, once per process.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/error.hpp"
#include "viewer/core/viewer_config.hpp"
#include "viewer/ipc/server/ipc_endpoint.hpp"

namespace qv::viewer::window {

// Where the server listens and who may talk to it: a host name or address
// (resolved by the system), a port (0: a free one the system picks), and
// for a host that reaches other machines the opt-in and the token file; the
// idle timeout of a connection.
using IpcListenConfig = ipc::server::IpcEndpointRequest;

// Blocks until the loop ends. Once the viewer exists and the start-up texts
// were applied (refused or not), one line "QUARVEX_VIEWER_READY port=N" on
// standard output names the port actually bound. Only loopback addresses
// are listened on unless remote control was asked for: then a fresh token is
// written to the token file and every connection must present it first.
// Fails like the plain loop otherwise (the loop cannot start, a
// start-up text is refused, "Failed to create viewer: ...", a frame out of
// GPU memory) and when the endpoint cannot be opened (nothing bound, remote
// control without its opt-in or token file, an idle timeout that is no
// positive number of seconds); the server thread is told to stop whenever
// the run ends after starting it, and the token file goes with the run.
Result<void> run_viewer_with_ipc(ViewerConfig config, const IpcListenConfig& listen);

}  // namespace qv::viewer::window
