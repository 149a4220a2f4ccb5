/*
 * Writes files through a POSIX descriptor at explicit offsets, with an optional buffer in front
 * for sequential output. An fd_ of -1 means closed or moved from. BufferedWriter keeps its own
 * file offset, so the descriptor's position is never used. Bytes still buffered at the end need a
 * flush() before OutputFile::close().
 */
#include "formats/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qv::formats {

Result<OutputFile, IoError> OutputFile::create(std::string_view path) {
    // open() would silently stop at an embedded NUL and create another file.
    if (path.find('\0') != std::string_view::npos) return unexpected(IoError::from_os(EINVAL));
    const std::string name(path);
    int fd;
    do {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return unexpected(IoError::from_os(errno));
    return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// An error from this close is lost; calling close() first reports it.
OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void, IoError> OutputFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return unexpected(IoError::from_os(EBADF));
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(IoError::from_os(errno));
        }
        if (n == 0) return unexpected(IoError::other("failed to write whole buffer"));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        // A short write resumes where it stopped: 10 bytes at offset 100 with n = 4 leave 6 bytes
        // for offset 104.
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

Result<void, IoError> OutputFile::close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    // Cleared before the call, so the destructor cannot close the same number again after the
    // system has reused it.
    fd_ = -1;
    // Linux releases the descriptor even when close() fails, so no retry.
    if (::close(fd) != 0 && errno != EINTR) return unexpected(IoError::from_os(errno));
    return {};
}

BufferedWriter::BufferedWriter(OutputFile& file, std::size_t capacity) : file_(file), capacity_(capacity) {
    buffer_.reserve(capacity);
}

Result<void, IoError> BufferedWriter::write(std::span<const std::uint8_t> bytes) {
    // Flushing first keeps the byte order: with capacity 8, 5 bytes held and 4 arriving, the 5 are
    // written and the 4 buffered. The direct write below therefore finds the buffer empty, as held
    // bytes plus at least capacity_ more exceed capacity_.
    if (buffer_.size() + bytes.size() > capacity_) QV_TRY(flush());
    // Data at least as large as the buffer goes straight to the file.
    if (bytes.size() >= capacity_) {
        QV_TRY(file_.write_at(flushed_, bytes));
        flushed_ += bytes.size();
        return {};
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

Result<void, IoError> BufferedWriter::flush() {
    if (buffer_.empty()) return {};
    QV_TRY(file_.write_at(flushed_, buffer_));
    flushed_ += buffer_.size();
    buffer_.clear();
    return {};
}

}  // namespace qv::formats
