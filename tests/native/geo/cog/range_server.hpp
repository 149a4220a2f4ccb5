// A tiny HTTP/1.1 server on 127.0.0.1 for the range reader's tests: it
// serves one byte string, answers HEAD with its length and GET with the
// bytes a Range header asks for, one connection at a time, and misbehaves
// on request (whole answers instead of ranges, slow or cut answers, wrong
// Content-Range headers, redirects).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::geo::cog::testing {

enum class ServerMode {
    Ranges,            // 206 with the asked bytes
    WholeFile,         // 200 with every byte, ignoring Range
    CutShort,          // 206 headers for the asked bytes, half the body, then close
    ShortBody,         // 206 with a correct Content-Range but half the body (and a Content-Length saying so)
    FixedContentRange, // 206 with the asked bytes and `content_range` as the header (absent when empty)
    Slow,              // waits `delay` before any answer
    Redirect,          // 302 to `location` for every request
    NoContentLength,   // HEAD answered without a Content-Length
    NotFound,          // 404 to everything
    Endless,           // 206 with a correct Content-Range, then the asked bytes and zeros until the client hangs up
};

class RangeServer {
public:
    RangeServer(std::vector<std::uint8_t> content, ServerMode mode);
    ~RangeServer();
    RangeServer(const RangeServer&) = delete;
    RangeServer& operator=(const RangeServer&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    std::string url(const std::string& path = "/dem.tif") const;

    std::string content_range;
    std::string location;
    std::chrono::milliseconds delay{0};
    // Serve further requests on a connection until the client closes it.
    bool keep_alive = false;
    // Answer 503 to every range request that covers this byte, whatever the
    // mode: one failing fetch in the middle of a read.
    std::optional<std::uint64_t> fail_range_covering;

    // Connections accepted, and the request lines and Range headers seen.
    int connections() const noexcept { return connections_.load(); }
    std::vector<std::string> requests() const;
    std::vector<std::string> ranges() const;

private:
    void run();
    bool serve(int fd);  // false once the connection is done
    void answer(int fd, const std::string& method, const std::optional<std::pair<std::uint64_t, std::uint64_t>>& range);
    bool fails(const std::optional<std::pair<std::uint64_t, std::uint64_t>>& range) const;

    std::vector<std::uint8_t> content_;
    ServerMode mode_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::string> ranges_;
    std::thread thread_;
};

}  // namespace qv::geo::cog::testing
