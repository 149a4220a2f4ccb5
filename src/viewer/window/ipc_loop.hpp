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

namespace qv::viewer {

// Where the server listens: a host name or address (resolved by the system)
// and a port (0: a free one the system picks).
struct IpcListenConfig {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
};

// Blocks until the loop ends. Once the viewer exists and the start-up texts
// were applied (refused or not), one line "QUARVEX_VIEWER_READY port=N" on
// standard output names the port actually bound. Only loopback addresses
// are listened on: a host resolving to any other fails before anything is
// bound. Fails like the plain loop otherwise (the loop cannot start, a
// start-up text is refused, "Failed to create viewer: ...", a frame out of
// GPU memory) and when nothing can be bound; the server thread is told to
// stop whenever the run ends after starting it.
Result<void> run_viewer_with_ipc(ViewerConfig config, const IpcListenConfig& listen);

}  // namespace qv::viewer
