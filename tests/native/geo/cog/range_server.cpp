#include "range_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "loopback_listener.hpp"

namespace qv::geo::cog::testing {

namespace {

void send_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) return;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void send_text(int fd, const std::string& text) { send_all(fd, text.data(), text.size()); }

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

RangeServer::RangeServer(std::vector<std::uint8_t> content, ServerMode mode)
    : content_(std::move(content)), mode_(mode) {
    const LoopbackListener listener = listen_on_loopback(16);
    listen_fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { run(); });
}

RangeServer::~RangeServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
}

std::string RangeServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RangeServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> RangeServer::ranges() const {
    std::lock_guard lock(mutex_);
    return ranges_;
}

void RangeServer::run() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        // Headers and body go out in separate writes: without this, a kept
        // connection waits on delayed acknowledgements between requests.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        while (serve(fd) && keep_alive) {
        }
        ::close(fd);
    }
}

bool RangeServer::serve(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (stop_ || ::poll(&p, 1, 2000) <= 0) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    std::istringstream lines(request.substr(0, request.find("\r\n\r\n")));
    std::string request_line;
    std::getline(lines, request_line);
    if (!request_line.empty() && request_line.back() == '\r') request_line.pop_back();
    const std::string method = request_line.substr(0, request_line.find(' '));
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    std::string header;
    std::string range_text;
    while (std::getline(lines, header)) {
        if (!header.empty() && header.back() == '\r') header.pop_back();
        const auto colon = header.find(':');
        if (colon == std::string::npos || lower(header.substr(0, colon)) != "range") continue;
        range_text = header.substr(colon + 1);
        while (!range_text.empty() && range_text.front() == ' ') range_text.erase(0, 1);
        unsigned long long first = 0, last = 0;
        if (std::sscanf(range_text.c_str(), "bytes=%llu-%llu", &first, &last) == 2) range = {{first, last}};
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request_line);
        if (!range_text.empty()) ranges_.push_back(range_text);
    }
    answer(fd, method, range);
    return true;
}

bool RangeServer::fails(const std::optional<std::pair<std::uint64_t, std::uint64_t>>& range) const {
    return fail_range_covering && range && range->first <= *fail_range_covering &&
           *fail_range_covering <= range->second;
}

void RangeServer::answer(int fd, const std::string& method,
                         const std::optional<std::pair<std::uint64_t, std::uint64_t>>& range) {
    const std::string total = std::to_string(content_.size());
    const std::string connection = keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    if (mode_ == ServerMode::Slow) {
        const auto until = std::chrono::steady_clock::now() + delay;
        while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (method == "GET" && fails(range)) {
        send_text(fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n" + connection + "\r\n");
        return;
    }
    if (mode_ == ServerMode::NotFound) {
        send_text(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (mode_ == ServerMode::Redirect) {
        send_text(fd, "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (method == "HEAD") {
        std::string head = "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n" + connection;
        if (mode_ != ServerMode::NoContentLength) head += "Content-Length: " + total + "\r\n";
        send_text(fd, head + "\r\n");
        return;
    }
    if (mode_ == ServerMode::WholeFile || !range || range->first > range->second || range->second >= content_.size()) {
        send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + total + "\r\n" + connection + "\r\n");
        send_all(fd, content_.data(), content_.size());
        return;
    }
    const std::uint64_t first = range->first;
    const std::uint64_t length = range->second - range->first + 1;
    std::string head = "HTTP/1.1 206 Partial Content\r\n" + connection;
    std::string range_header =
        "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(range->second) + "/" + total + "\r\n";
    if (mode_ == ServerMode::FixedContentRange) {
        range_header = content_range.empty() ? std::string() : "Content-Range: " + content_range + "\r\n";
    }
    if (mode_ == ServerMode::Endless) {
        send_text(fd, head + range_header + "\r\n");
        send_all(fd, content_.data() + first, static_cast<std::size_t>(length));
        // Zeros until the client hangs up (bounded, should it never).
        const std::vector<char> zeros(1 << 16, 0);
        for (int chunk = 0; chunk < (1 << 14) && !stop_; ++chunk) {
            if (::send(fd, zeros.data(), zeros.size(), MSG_NOSIGNAL) <= 0) break;
        }
        return;
    }
    std::uint64_t sent = length;
    if (mode_ == ServerMode::CutShort) {
        head += "Content-Length: " + std::to_string(length) + "\r\n";
        sent = length / 2;
    } else if (mode_ == ServerMode::ShortBody) {
        sent = length / 2;
        head += "Content-Length: " + std::to_string(sent) + "\r\n";
    } else {
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    send_text(fd, head + range_header + "\r\n");
    send_all(fd, content_.data() + first, static_cast<std::size_t>(sent));
}

}  // namespace qv::geo::cog::testing
