#include "viewer/ipc/server/ipc_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "viewer/ipc/server/forward_command.hpp"
#include "loopback_client.hpp"
#include "support/time_limits.hpp"

namespace qv::viewer::ipc::server {
namespace {

using namespace std::chrono_literals;

// Sends one line and reads one reply line (without its line feed).
std::string exchange(int fd, const std::string& line) {
    const std::string sent = line + "\n";
    if (::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size())) return "<send failed>";
    std::string reply;
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1) {
        if (c == '\n') return reply;
        reply.push_back(c);
    }
    return "<no reply>";
}

bool refused_within(std::uint16_t port, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + qv::testing::scaled(limit);
    while (std::chrono::steady_clock::now() < until) {
        const int fd = connect_loopback(port);
        if (fd < 0) return true;
        ::close(fd);
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// However the run ends (a stop value, or its sender dropped unsent), the
// open connection is served to its end without reaching the sink, and the
// listener then closes.
TEST(IpcServer, AnEndedRunServesTheOpenConnectionFromPublishedStateThenCloses) {
    for (bool signal : {true, false}) {
        auto listener = bind_ipc_listener("127.0.0.1", 0, false);
        ASSERT_TRUE(listener.ok());
        const std::uint16_t port = *listener->local_port();
        auto stop = make_stop_channel();
        std::atomic<int> sunk{0};
        // A sink that would keep the connection waiting for good.
        CommandSink sink = [&sunk](commands::ViewerCmd) -> ipc_state::CommandReply {
            ++sunk;
            std::this_thread::sleep_for(1h);
            return std::nullopt;
        };
        start_ipc_server(std::move(*listener), stop.receiver, sink);
        const int client = connect_loopback(port);
        ASSERT_GE(client, 0);
        EXPECT_EQ(exchange(client, R"({"cmd":"get_lasso_state"})"), R"({"ok":true,"lasso_state":"inactive"})");
        if (signal) {
            stop.sender.signal();
        } else {
            StopSender released = std::move(stop.sender);
        }
        EXPECT_EQ(exchange(client, R"({"cmd":"set_fov","deg":40})"),
                  R"({"ok":false,"error":"viewer command completion unavailable: viewer has closed"})");
        EXPECT_EQ(exchange(client, R"({"cmd":"poll_pick_events"})"), R"({"ok":true,"pick_events":[]})");
        EXPECT_EQ(sunk.load(), 0);
        ::close(client);
        EXPECT_TRUE(refused_within(port, 1s)) << "signal=" << signal;
    }
}

}  // namespace
}  // namespace qv::viewer::ipc::server
