/*
 * Serves a file's bytes from one heap buffer and keeps the descriptor, the unread window and a
 * running total in step. read_line and read_exact both loop over fill, which goes to the
 * descriptor only once the bytes from pos_ to len_ are used up, so text and binary reads can
 * alternate without losing buffered bytes. Code that takes bytes must advance pos_ and consumed_
 * together, because remaining is worked out from size_ and consumed_ alone.
 */
#include "formats/files/buffered_reader.hpp"

#include "formats/files/regular_file.hpp"
#include "foundation/util/unicode_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace qv::formats::files {

using foundation::util::is_valid_utf8;

Result<BufferedReader> BufferedReader::open(std::string_view path) {
    auto file = RegularFile::open(path);
    QV_TRY(file);
    const std::uint64_t size = file->size();
    return BufferedReader(file->release(), size);
}

BufferedReader::BufferedReader(int fd, std::uint64_t size)
    : fd_(fd), size_(size), buffer_(kCapacity) {}

BufferedReader::BufferedReader(BufferedReader&& other) noexcept
    : fd_(other.fd_),
      size_(other.size_),
      buffer_(std::move(other.buffer_)),
      pos_(other.pos_),
      len_(other.len_),
      consumed_(other.consumed_) {
    // The -1 makes the moved-from destructor skip close; otherwise two readers would close the
    // same descriptor.
    other.fd_ = -1;
    other.pos_ = other.len_ = 0;
}

BufferedReader& BufferedReader::operator=(BufferedReader&& other) noexcept {
    // Self-assignment has to skip the body, which would close the very descriptor it is about to
    // keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        buffer_ = std::move(other.buffer_);
        pos_ = other.pos_;
        len_ = other.len_;
        consumed_ = other.consumed_;
        other.fd_ = -1;
        other.pos_ = other.len_ = 0;
    }
    return *this;
}

BufferedReader::~BufferedReader() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> BufferedReader::fill() {
    if (pos_ < len_) return len_ - pos_;
    pos_ = len_ = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0) {
            // A signal can interrupt read before it delivers data; that is retried, not reported.
            if (errno == EINTR) continue;
            return unexpected(Error::from_os(errno));
        }
        len_ = static_cast<std::size_t>(n);
        return len_;
    }
}

std::string line_too_long_text(std::size_t max_length) {
    return "line longer than " + std::to_string(max_length) + " bytes";
}

Result<std::size_t> BufferedReader::read_line(std::string& line, std::size_t max_length) {
    const std::size_t start = line.size();
    for (;;) {
        auto avail = fill();
        if (!avail) {
            line.resize(start);
            return unexpected(std::move(avail).error());
        }
        if (*avail == 0) break;
        const std::uint8_t* begin = buffer_.data() + pos_;
        const std::uint8_t* end = buffer_.data() + len_;
        const std::uint8_t* newline = std::find(begin, end, std::uint8_t{'\n'});
        const bool found = newline != end;
        const std::uint8_t* stop = found ? newline + 1 : end;
        const auto taken = static_cast<std::size_t>(stop - begin);
        // The limit counts the newline and spans refills: with max_length 5, "abcd\n" passes and
        // "abcde\n" fails. Text that was in `line` before the call is not counted and survives the
        // failure.
        if (line.size() - start + taken > max_length) {
            line.resize(start);
            return unexpected(Error::io(line_too_long_text(max_length)));
        }
        line.append(reinterpret_cast<const char*>(begin), taken);
        pos_ += taken;
        consumed_ += taken;
        if (found) break;
    }
    // Checked once over the whole line, since a multi-byte character may straddle two refills. The
    // rejected line has already been consumed, so the next read starts after it.
    if (!is_valid_utf8(std::string_view(line).substr(start))) {
        line.resize(start);
        return unexpected(Error::io(kNotUtf8Text));
    }
    return line.size() - start;
}

Result<void> BufferedReader::read_exact(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        auto avail = fill();
        if (!avail) return unexpected(std::move(avail).error());
        if (*avail == 0) return unexpected(Error::io(kShortReadText));
        // A request larger than the buffered rest is served in pieces; if a later piece fails,
        // `out` keeps the earlier ones.
        const std::size_t n = std::min(out.size(), *avail);
        std::memcpy(out.data(), buffer_.data() + pos_, n);
        pos_ += n;
        consumed_ += n;
        out = out.subspan(n);
    }
    return {};
}

Result<std::uint8_t> BufferedReader::read_byte() {
    std::uint8_t b = 0;
    QV_TRY(read_exact(std::span<std::uint8_t>(&b, 1)));
    return b;
}

std::uint64_t BufferedReader::remaining() const {
    // Buffered but untaken bytes still count as remaining. A file that grew after opening can push
    // consumed_ past size_, where plain unsigned subtraction would wrap.
    return size_ > consumed_ ? size_ - consumed_ : 0;
}

}  // namespace qv::formats::files
