#include "viewer/ipc/server/ipc_server.hpp"

#include <chrono>
#include <thread>

namespace qv::viewer::ipc {

// Holds the listener open until the run signals its stop; connections wait in
// the kernel's backlog until the serving loop takes them.
void start_ipc_server(TcpListener listener, StopReceiver stop, CommandSink sink, IpcServerOptions) {
    std::thread([listener = std::move(listener), stop = std::move(stop), sink = std::move(sink)]() mutable {
        while (!stop.stop_signalled() && !stop.sender_gone())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        listener.close();
    }).detach();
}

}  // namespace qv::viewer::ipc
