#include "viewer/ipc/server/ipc_server.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <thread>

#include "foundation/core/error.hpp"
#include "foundation/util/console_lines.hpp"
#include "viewer/ipc/server/forward_command.hpp"
#include "viewer/ipc/server/ipc_connection.hpp"

namespace qv::viewer::ipc::server {

namespace {

// The pause after an accept that found nothing, and after one that failed:
// a failure that repeats at once (no descriptors left) must not spin the
// thread or flood the log.
constexpr std::chrono::milliseconds kAcceptPause{10};

bool run_ended(const StopReceiver& stop) { return stop.stop_signalled() || stop.sender_gone(); }

void serve(TcpListener listener, StopReceiver stop, CommandSink sink, IpcServerOptions options) {
    const int flags = ::fcntl(listener.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK) != 0) {
        foundation::util::print_line_err("[IPC] Cannot set non-blocking: " + Error::from_os(errno).message());
        return;
    }
    // Whatever sink the run gave, nothing is queued once its loop has ended:
    // nothing would ever drain it.
    const CommandSink guarded = [&stop, &sink](commands::ViewerCmd command) -> ipc_state::CommandReply {
        if (run_ended(stop)) return std::string(kViewerClosedText);
        return sink(std::move(command));
    };
    while (!run_ended(stop)) {
        const int connection = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            if (handle_ipc_connection(connection, guarded, options) == ConnectionEnd::CloneFailed) return;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            foundation::util::print_line_err("[IPC] Accept error: " + Error::from_os(errno).message());
        std::this_thread::sleep_for(kAcceptPause);
    }
}

}  // namespace

void start_ipc_server(TcpListener listener, StopReceiver stop, CommandSink sink, IpcServerOptions options) {
    std::thread(serve, std::move(listener), std::move(stop), std::move(sink), std::move(options)).detach();
}

}  // namespace qv::viewer::ipc::server
