// What the command-line front end turns its IPC flags into before the run
// starts: the bound listener, the token file when peers must authenticate,
// and the server options. Loopback is the default; a host that reaches other
// machines needs both the explicit opt-in and a token file, since every
// command makes the viewer read or write files on the peer's say.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/core/result.hpp"
#include "viewer/ipc/server/ipc_server.hpp"
#include "viewer/ipc/server/ipc_token.hpp"
#include "viewer/ipc/server/tcp_listener.hpp"

namespace qv::viewer::ipc::server {

// The flags as given: --ipc-host, --ipc-port, --ipc-allow-remote,
// --ipc-token-file PATH, --ipc-idle-timeout SECONDS, --ipc-output-dir PATH
// (remote snapshots are written below it; the working directory when absent).
struct IpcEndpointRequest {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    bool allow_remote = false;
    std::optional<std::filesystem::path> token_file;
    std::optional<double> idle_timeout_seconds;
    std::optional<std::filesystem::path> output_dir;
};

struct IpcEndpoint {
    TcpListener listener;
    // Removes its file when the endpoint goes; keep it for the whole run.
    std::optional<IpcTokenFile> token_file;
    IpcServerOptions options;
};

// Checks the flags, binds the listener, then writes the token file (nothing
// is written when the bind fails). Refused: remote control without a token
// file, a non-loopback host without the opt-in, an idle timeout that is not
// a positive number of seconds, an output folder that is not one, a token
// file name already taken.
Result<IpcEndpoint> open_ipc_endpoint(const IpcEndpointRequest& request);

}  // namespace qv::viewer::ipc::server
