/*
 * Resolves a host name, vets the addresses and opens the listening socket, handing it on as a
 * move-only owner of the descriptor. bind_ipc_listener goes through the resolved list twice, first
 * to refuse non-loopback addresses and then to bind, so a refusal leaves no socket behind.
 */
#include "viewer/ipc/server/tcp_listener.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string_view>

namespace qv::viewer::ipc::server {
namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

}  // namespace

bool is_loopback_address(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
        // An IPv4 loopback address written in IPv6 form.
        return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
    }
    // Any other address family counts as outside, so it is refused unless remote control is
    // allowed.
    return false;
}

std::string socket_address_text(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = address->sa_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    // A family other than the two IP ones is rejected by inet_ntop, which gives the placeholder.
    if (inet_ntop(address->sa_family, raw, text, sizeof text) == nullptr) return "<unprintable address>";
    return text;
}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak; without the self-check
        // this would close the very descriptor being kept.
        close();
        fd_ = other.release();
    }
    return *this;
}

void TcpListener::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    // Resetting to -1 makes a second close, or the destructor after it, do nothing.
    fd_ = -1;
}

Result<std::uint16_t> TcpListener::local_port() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return unexpected(Error::from_os(errno));
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return unexpected(Error::io("listener has no IP address"));
}

Result<TcpListener> bind_ipc_listener(const std::string& host, std::uint16_t port, bool allow_remote) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps the resolver from listing each address again for datagram and raw
    // sockets.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* raw_list = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &raw_list);
    if (resolved != 0 || raw_list == nullptr) {
        // Only EAI_SYSTEM leaves the cause in errno; the other resolver codes get the general
        // text.
        if (resolved == EAI_SYSTEM) return unexpected(Error::from_os(errno));
        return unexpected(Error::io("could not resolve to any addresses"));
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw_list);

    // Checked for every address before any bind, so a name that resolves to
    // both a loopback and an outside address cannot reach the outside one.
    if (!allow_remote) {
        for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
            if (!is_loopback_address(entry->ai_addr))
                return unexpected(Error::invalid_argument(
                    "IPC host " + host + " resolves to non-loopback address " + socket_address_text(entry->ai_addr) +
                    "; remote control needs --ipc-allow-remote and --ipc-token-file"));
        }
    }

    Error last = Error::io("could not resolve to any addresses");
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        // Owned by this pass of the loop, so each `continue` below closes the socket before the
        // next address is tried.
        TcpListener listener(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol));
        if (!listener.valid()) {
            last = Error::from_os(errno);
            continue;
        }
        const int on = 1;
        // Lets a restarted viewer bind its port again while old connections are still in
        // TIME_WAIT.
        setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(listener.fd(), entry->ai_addr, entry->ai_addrlen) != 0 || ::listen(listener.fd(), 128) != 0) {
            // Read before the listener is destroyed, since its close may change errno.
            last = Error::from_os(errno);
            continue;
        }
        return listener;
    }
    return unexpected(std::move(last));
}

}  // namespace qv::viewer::ipc::server
