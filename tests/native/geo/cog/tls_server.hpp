// A TLS listener on 127.0.0.1 with a freshly made self-signed certificate,
// which no client that verifies its peer may accept: it counts connections
// and handshakes, and never gets as far as HTTP.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace qv::geo::cog::testing {

class SelfSignedTlsServer {
public:
    SelfSignedTlsServer();
    ~SelfSignedTlsServer();
    SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
    SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

    bool ok() const noexcept { return context_ != nullptr; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/dem.tif"; }
    int connections() const noexcept { return connections_.load(); }
    int completed_handshakes() const noexcept { return handshakes_.load(); }

private:
    void run();

    void* context_ = nullptr;  // SSL_CTX
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> handshakes_{0};
    std::thread thread_;
};

}  // namespace qv::geo::cog::testing
