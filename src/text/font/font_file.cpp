#include "text/font/font_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace qv::text::font {

namespace {

FontFileError system_error(int code) { return {code, std::strerror(code)}; }

}  // namespace

Result<FontBytes, FontFileError> read_font_file(const std::string& path) {
    // Non-blocking so a file swapped for a FIFO after the check cannot
    // make the open wait; fstat below refuses anything but a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return unexpected(system_error(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return unexpected(system_error(errno));
    if (!S_ISREG(info.st_mode)) return unexpected(FontFileError{0, "not a regular file"});
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFontFileBytes)
        return unexpected(FontFileError{0, "file exceeds " + std::to_string(kMaxFontFileBytes) + " bytes"});
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return unexpected(system_error(errno));
        }
        if (got == 0) break;  // shrank while read: keep what is there
        done += static_cast<std::size_t>(got);
    }
    bytes->resize(done);
    return FontBytes(std::move(bytes));
}

}  // namespace qv::text::font
