#include "terrain/material_vt/positional_read.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace qv::terrain::material_vt {

Result<void> read_exact_at(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::uint64_t at = offset + done;
        if (at < offset || at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return unexpected(Error::io(kStoreEofMessage));
        const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(Error::io("VT store positional read failed: " + IoError::from_os(errno).display()));
        }
        if (n == 0) return unexpected(Error::io(kStoreEofMessage));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace qv::terrain::material_vt
