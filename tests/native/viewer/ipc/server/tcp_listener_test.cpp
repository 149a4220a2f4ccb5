#include "viewer/ipc/server/tcp_listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_client.hpp"
#include "viewer/ipc/server/stop_channel.hpp"

namespace qv::viewer::ipc::server {
namespace {

bool connects_to(std::uint16_t port) {
    const int fd = connect_loopback(port);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

TEST(TcpListener, PortZeroBindsAFreeLoopbackPortThatAcceptsConnections) {
    auto listener = bind_ipc_listener("127.0.0.1", 0, false);
    ASSERT_TRUE(listener.ok()) << listener.error().message();
    const auto port = listener->local_port();
    ASSERT_TRUE(port.ok());
    EXPECT_NE(*port, 0);
    EXPECT_TRUE(connects_to(*port));
    listener->close();
    EXPECT_FALSE(connects_to(*port));
}

TEST(TcpListener, LocalhostResolvesToLoopbackOnly) {
    auto listener = bind_ipc_listener("localhost", 0, false);
    EXPECT_TRUE(listener.ok()) << listener.error().message();
}

TEST(TcpListener, OutsideAddressesAreRefusedBeforeBinding) {
    for (const char* host : {"0.0.0.0", "::", "10.1.2.3"}) {
        auto listener = bind_ipc_listener(host, 0, false);
        ASSERT_FALSE(listener.ok()) << host;
        EXPECT_NE(listener.error().message().find("non-loopback address"), std::string::npos) << host;
    }
    EXPECT_TRUE(bind_ipc_listener("0.0.0.0", 0, true).ok());
}

TEST(TcpListener, UnresolvableHostAndBusyPortAreErrors) {
    EXPECT_FALSE(bind_ipc_listener("no-such-host.invalid", 0, false).ok());
    auto first = bind_ipc_listener("127.0.0.1", 0, false);
    ASSERT_TRUE(first.ok());
    auto second = bind_ipc_listener("127.0.0.1", *first->local_port(), false);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message().find("non-loopback"), std::string::npos);
}

TEST(StopChannel, SignalAndReleaseAreSeenApart) {
    auto channel = make_stop_channel();
    EXPECT_FALSE(channel.receiver.stop_signalled());
    channel.sender.signal();
    EXPECT_TRUE(channel.receiver.stop_signalled());
    EXPECT_FALSE(channel.receiver.sender_gone());

    auto other = make_stop_channel();
    StopReceiver receiver = other.receiver;
    { StopSender dropped = std::move(other.sender); }
    EXPECT_TRUE(receiver.sender_gone());
    EXPECT_FALSE(receiver.stop_signalled());
}

}  // namespace
}  // namespace qv::viewer::ipc::server
