/*
 * Opens the path without blocking, checks the opened descriptor rather than the name, then hands
 * it to a stdio stream; until that hand-over each failure after the open closes the descriptor
 * itself.
 */
#include "image/regular_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::image {

Result<ImageFile> open_regular_image_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return unexpected(Error::from_os(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, since close may overwrite errno.
        const int code = errno;
        ::close(fd);
        return unexpected(Error::from_os(code));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return unexpected(Error::io("not a regular file"));
    }
    // Reads of a regular file never wait; the flag only mattered for the open.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        const int code = errno;
        ::close(fd);
        return unexpected(Error::from_os(code));
    }
    // The stream now owns fd, so fclose releases both.
    return ImageFile(file, std::fclose);
}

}  // namespace qv::image
