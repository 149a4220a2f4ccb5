#include "formats/files/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace qv::formats::files {

Error not_a_regular_file(std::string_view path) {
    return Error::io(std::string(path) + " is not a regular file");
}

Result<RegularFile> RegularFile::open(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return unexpected(Error::from_os(EINVAL));
    const std::string name(path);
    // Asked first so that a device is never opened at all (opening some has
    // effects of its own), and asked again of the descriptor below in case
    // something else took the name in between.
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return unexpected(Error::from_os(errno));
    if (!S_ISREG(st.st_mode)) return unexpected(not_a_regular_file(path));
    // O_NONBLOCK so that a FIFO swapped in meanwhile cannot stall the open.
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return unexpected(Error::from_os(errno));
    RegularFile file(fd, 0);
    if (::fstat(fd, &st) != 0) return unexpected(Error::from_os(errno));
    if (!S_ISREG(st.st_mode)) return unexpected(not_a_regular_file(path));
    // Reads of a regular file then behave as they would have without it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return unexpected(Error::from_os(errno));
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

int RegularFile::release() noexcept { return std::exchange(fd_, -1); }

Result<RegularFile::Stream> RegularFile::into_stream() && {
    std::FILE* stream = ::fdopen(fd_, "rb");
    if (!stream) return unexpected(Error::from_os(errno));
    fd_ = -1;
    return Stream(stream, std::fclose);
}

Result<std::string> read_regular_file(std::string_view path, std::uint64_t max_bytes, std::string_view what) {
    auto file = RegularFile::open(path);
    if (!file) return unexpected(std::move(file).error());
    if (file->size() > max_bytes)
        return unexpected(Error::invalid_data(std::string(what) + " is larger than " + std::to_string(max_bytes) +
                                              " bytes: " + std::string(path)));
    std::string bytes(static_cast<std::size_t>(file->size()), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file->fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(Error::io("failed to read " + std::string(path) + ": " + std::strerror(errno)));
        }
        if (n == 0) break;  // the file shrank since it was opened
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace qv::formats::files
