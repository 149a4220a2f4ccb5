// The viewer's remote-control listening socket: bound once at IPC start-up
// (loopback only unless remote control is explicitly allowed), then handed to
// the server thread, which owns it until the stop channel fires.
#pragma once

#include <cstdint>
#include <string>

#include <sys/socket.h>

#include "foundation/core/error.hpp"

namespace qv::viewer::ipc::server {

class TcpListener {
public:
    TcpListener() = default;
    explicit TcpListener(int fd) : fd_(fd) {}
    TcpListener(TcpListener&& other) noexcept : fd_(other.release()) {}
    TcpListener& operator=(TcpListener&& other) noexcept;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener() { close(); }

    bool valid() const noexcept { return fd_ >= 0; }
    int fd() const noexcept { return fd_; }
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void close() noexcept;

    // The port the kernel gave the socket (the asked one, or a free one for 0).
    Result<std::uint16_t> local_port() const;

private:
    int fd_ = -1;
};

// True for 127.0.0.0/8, ::1 and IPv4 loopback written in IPv6 form.
bool is_loopback_address(const sockaddr* address);
// The numeric address of an IPv4 or IPv6 socket address, without the port.
std::string socket_address_text(const sockaddr* address);

// Resolves "host:port" and binds a listener to the first address that accepts
// the bind, in the resolver's order. Every resolved address must be loopback
// unless `allow_remote` is set; otherwise nothing is bound and the error says
// which address was refused. No address: "could not resolve to any
// addresses"; every bind failed: the last attempt's error.
Result<TcpListener> bind_ipc_listener(const std::string& host, std::uint16_t port, bool allow_remote);

}  // namespace qv::viewer::ipc::server
