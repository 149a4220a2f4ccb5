#include "viewer/ipc/server/ipc_connection.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/util/console_lines.hpp"
#include "foundation/util/unicode_text.hpp"
#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/server/ipc_dispatch.hpp"
#include "viewer/ipc/server/ipc_response.hpp"
#include "viewer/ipc/server/ipc_token.hpp"

namespace qv::viewer::ipc::server {

namespace {

using Clock = std::chrono::steady_clock;

// One receive asks for at most this much, so a large request arrives in few.
constexpr std::size_t kReadBufferBytes = 4u * 1024u * 1024u;
// Lines longer than this are logged with their length.
constexpr std::size_t kLargeLineBytes = 100'000;
// A refused peer's remaining bytes are read and dropped before the socket
// closes, so that the refusal reaches it rather than a reset: until it closes
// its side or pauses this long, and never longer than the cap.
constexpr std::chrono::milliseconds kLingerQuiet{250};
constexpr std::chrono::milliseconds kLingerCap{2000};

std::string os_text(int code) { return Error::from_os(code).message(); }

void log(std::string_view line) { foundation::util::print_line_err(std::string("[IPC] ") + std::string(line)); }

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

void set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    // A socket without the timeout still works; nothing to report.
    (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Milliseconds from now until `until`, as poll takes them (0 when past).
int poll_wait(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<int>(std::min<long long>(left, INT_MAX));
}

enum class ReadEnd { Line, EndOfStream, IdleTimeout, TooLong, Failed };

// Lines out of a buffered reading handle. A line ends at its line feed
// (kept) or at the end of the stream; it is never cut short, only refused
// whole when longer than the cap.
class LineReader {
public:
    LineReader(int fd, std::size_t max_line_bytes, std::chrono::milliseconds read_timeout)
        : fd_(fd), max_line_(max_line_bytes), read_timeout_(read_timeout),
          buffer_(std::make_unique<char[]>(kReadBufferBytes)) {}

    // Reads the next line into `line`; waits no later than `idle_until`.
    ReadEnd read_line(std::string& line, Clock::time_point idle_until) {
        line.clear();
        for (;;) {
            if (start_ < end_) {
                const char* from = buffer_.get() + start_;
                const std::size_t available = end_ - start_;
                const void* feed = std::memchr(from, '\n', available);
                const std::size_t take = feed ? static_cast<const char*>(feed) - from + 1 : available;
                // Never more than one byte past the cap is kept.
                const std::size_t room = max_line_ + 1 - line.size();
                line.append(from, std::min(take, room));
                start_ += take;
                if (line.size() > max_line_) return ReadEnd::TooLong;
                if (feed) return ReadEnd::Line;
            }
            const ReadEnd refill = fill(idle_until);
            if (refill == ReadEnd::EndOfStream) return line.empty() ? ReadEnd::EndOfStream : ReadEnd::Line;
            if (refill != ReadEnd::Line) return refill;
        }
    }

    int error() const noexcept { return error_; }

    // Reads and drops what the peer still sends until it pauses for `quiet`,
    // for at most `cap`.
    void drain(std::chrono::milliseconds quiet, std::chrono::milliseconds cap) {
        const auto until = Clock::now() + cap;
        start_ = end_ = 0;
        while (fill(std::min(until, Clock::now() + quiet)) == ReadEnd::Line) start_ = end_ = 0;
    }

private:
    // ReadEnd::Line: more bytes are in the buffer.
    ReadEnd fill(Clock::time_point idle_until) {
        for (;;) {
            const int wait = poll_wait(idle_until);
            if (wait == 0) return ReadEnd::IdleTimeout;
            pollfd entry{fd_, POLLIN, 0};
            const int ready = ::poll(&entry, 1, std::min<long long>(wait, read_timeout_.count()));
            if (ready < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return ReadEnd::Failed;
            }
            // The read timeout passed without a byte: wait on (the line so
            // far is kept; the idle deadline decides when to give up).
            if (ready == 0) continue;
            const ssize_t got = ::recv(fd_, buffer_.get(), kReadBufferBytes, 0);
            if (got > 0) {
                start_ = 0;
                end_ = static_cast<std::size_t>(got);
                return ReadEnd::Line;
            }
            if (got == 0) return ReadEnd::EndOfStream;
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) continue;
            error_ = errno;
            return ReadEnd::Failed;
        }
    }

    int fd_;
    std::size_t max_line_;
    std::chrono::milliseconds read_timeout_;
    std::unique_ptr<char[]> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    int error_ = 0;
};

// Sends every byte without ever raising SIGPIPE: 0, or the failing errno.
int send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return 0;
}

bool write_reply(int fd, const IpcResponse& response) {
    std::string line = encode_response(response);
    line.push_back('\n');
    if (const int failed = send_all(fd, line); failed != 0) {
        log("Write error: " + os_text(failed));
        return false;
    }
    return true;
}

// Sends a last refusal, then lets the peer's remaining bytes arrive before
// closing, so that it reads the refusal instead of a connection reset.
void refuse_and_close(int fd, LineReader& reader, const std::string& error) {
    if (!write_reply(fd, failure_response(error))) return;
    ::shutdown(fd, SHUT_WR);
    reader.drain(kLingerQuiet, kLingerCap);
}

void log_remote_peer(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return;
    const auto* address = reinterpret_cast<const sockaddr*>(&peer);
    if (address->sa_family != AF_INET && address->sa_family != AF_INET6) return;
    if (!is_loopback_address(address)) log("Connection from " + socket_address_text(address));
}

}  // namespace

ConnectionEnd handle_ipc_connection(int socket_fd, const CommandSink& sink, const IpcServerOptions& options) {
    const Fd stream(socket_fd);
    const int flags = ::fcntl(stream.get(), F_GETFL);
    if (flags < 0 || ::fcntl(stream.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        log("Failed to set blocking mode: " + os_text(errno));
        return ConnectionEnd::Served;
    }
    set_timeout(stream.get(), SO_RCVTIMEO, options.read_timeout);
    set_timeout(stream.get(), SO_SNDTIMEO, options.write_timeout);
    const Fd reading(::fcntl(stream.get(), F_DUPFD_CLOEXEC, 0));
    if (reading.get() < 0) {
        log("Failed to clone stream: " + os_text(errno));
        return ConnectionEnd::CloneFailed;
    }
    log_remote_peer(stream.get());

    LineReader reader(reading.get(), options.max_line_bytes, options.read_timeout);
    bool authenticated = !options.token.has_value();
    auto idle_until = Clock::now() + options.idle_timeout;
    std::string line;
    for (;;) {
        const ReadEnd end = reader.read_line(line, idle_until);
        if (end == ReadEnd::EndOfStream) return ConnectionEnd::Served;
        if (end == ReadEnd::IdleTimeout) {
            log("Idle timeout: connection closed");
            return ConnectionEnd::Served;
        }
        if (end == ReadEnd::Failed) {
            log("Read error: " + os_text(reader.error()));
            return ConnectionEnd::Served;
        }
        if (end == ReadEnd::TooLong) {
            refuse_and_close(stream.get(), reader,
                             "request line exceeds " + std::to_string(options.max_line_bytes) + " bytes");
            return ConnectionEnd::Served;
        }
        if (!foundation::util::is_valid_utf8(line)) {
            log("Read error: stream did not contain valid UTF-8");
            return ConnectionEnd::Served;
        }
        const bool large = line.size() > kLargeLineBytes;
        if (large) log("Received large message: " + std::to_string(line.size()) + " bytes");
        const std::string_view text = foundation::util::trim_white_space(line);
        if (text.empty()) continue;

        if (!authenticated) {
            if (!token_matches(text, *options.token)) {
                refuse_and_close(stream.get(), reader, "authentication required");
                return ConnectionEnd::Served;
            }
            authenticated = true;
            idle_until = Clock::now() + options.idle_timeout;
            continue;
        }

        IpcResponse response;
        auto decoded = protocol::decode_ipc_request(text);
        if (!decoded.ok()) {
            response = decoding_error_response(decoded.error());
            log("Parse error (msg len=" + std::to_string(text.size()) + "): " + *response.error);
        } else {
            if (large) log("Parsed large request: " + protocol::discriminant_text(decoded->command));
            response = dispatch_ipc_request(*decoded, sink, protocol::TranslationContext{options.output_dir});
        }
        if (!write_reply(stream.get(), response)) return ConnectionEnd::Served;
        idle_until = Clock::now() + options.idle_timeout;
    }
}

}  // namespace qv::viewer::ipc::server
