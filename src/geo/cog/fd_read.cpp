/*
 * Loops on read() until the span is full, moving the write position on by as many bytes as each
 * call returned.
 */
#include "geo/cog/fd_read.hpp"

#include <unistd.h>

#include <cerrno>

namespace qv::geo::cog {

int read_whole(int fd, std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        // Nothing was read, so filled stays and the call is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return kEndedEarly;
        filled += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace qv::geo::cog
