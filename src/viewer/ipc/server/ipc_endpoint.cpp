/*
 * Turns the IPC flags into a bound listener and the server's options, stopping at the first error.
 * Flag and folder checks run first, then the bind, then the token file, so a rejected flag leaves
 * neither a socket nor a file behind.
 */
#include "viewer/ipc/server/ipc_endpoint.hpp"

#include <cmath>
#include <system_error>

namespace qv::viewer::ipc::server {

namespace {

// A day: longer than any client waits, short enough to stay a plain count.
constexpr double kMaxIdleTimeoutSeconds = 86'400.0;

}  // namespace

Result<IpcEndpoint> open_ipc_endpoint(const IpcEndpointRequest& request) {
    if (request.allow_remote && !request.token_file)
        return unexpected(Error::invalid_argument(
            "--ipc-allow-remote needs --ipc-token-file PATH: remote peers must present a token"));
    if (request.token_file && request.token_file->empty())
        return unexpected(Error::invalid_argument("--ipc-token-file needs a path"));
    IpcServerOptions options;
    if (request.idle_timeout_seconds) {
        const double seconds = *request.idle_timeout_seconds;
        // NaN compares false with everything, so the two range tests alone would let it through.
        if (!std::isfinite(seconds) || seconds <= 0.0 || seconds > kMaxIdleTimeoutSeconds)
            return unexpected(Error::invalid_argument("--ipc-idle-timeout must be a number of seconds above 0 and at most 86400"));
        // Rounding up keeps a tiny positive value from becoming a zero timeout: 0.0004 s is 0.4 ms
        // and becomes 1 ms, while 1.5 s becomes 1500 ms.
        options.idle_timeout = std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000.0)));
    }
    // Fixed at start, so a later change of working directory moves nothing.
    std::error_code ec;
    const std::filesystem::path folder = request.output_dir ? *request.output_dir : std::filesystem::current_path(ec);
    if (ec || folder.empty())
        return unexpected(Error::invalid_argument("--ipc-output-dir needs a path"));
    options.output_dir = std::filesystem::absolute(folder, ec);
    // A missing folder is refused here as well, not created.
    if (ec || !std::filesystem::is_directory(options.output_dir, ec))
        return unexpected(Error::invalid_argument("--ipc-output-dir is not a folder: " + folder.string()));
    auto listener = bind_ipc_listener(request.host, request.port, request.allow_remote);
    if (!listener.ok()) return unexpected(std::move(listener).error());
    IpcEndpoint endpoint{std::move(*listener), std::nullopt, options};
    if (request.token_file) {
        auto token = IpcTokenFile::create(*request.token_file);
        if (!token.ok()) return unexpected(std::move(token).error());
        // The token is read before its owner is moved into the endpoint, since a moved-from object
        // may no longer hold it.
        endpoint.options.token = token->token();
        endpoint.token_file.emplace(std::move(*token));
    }
    return endpoint;
}

}  // namespace qv::viewer::ipc::server
