// Opening a file for reading without ever waiting on what has its name.
// A plain open() of a FIFO waits for a writer, and reading a device may wait
// for input (a terminal) or never reach an end (/dev/zero). The image
// readers want the bytes of a file whose length is known up front, so
// anything but a regular file is refused before a byte of it is read, and
// nothing the path names can make the open itself wait.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::formats::files {

// A regular file open for reading, closed with the value (unless given away).
class RegularFile {
public:
    // Follows links like open() does. A path holding a NUL byte is EINVAL
    // (the system call would stop at it and open another file); anything
    // but a regular file (a FIFO, a socket, a device, a folder) is the Io
    // error of not_a_regular_file. A file that is missing or unreadable is
    // the operating system's error.
    static Result<RegularFile> open(std::string_view path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int fd() const noexcept { return fd_; }
    // The length when opened.
    std::uint64_t size() const noexcept { return size_; }

    // Hands the descriptor over: the caller closes it.
    int release() noexcept;
    // The file as a C stream for libraries that read through one; the stream
    // owns the descriptor from then on.
    using Stream = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    Result<Stream> into_stream() &&;

private:
    RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The whole of the regular file at `path` (opened as above), refused before
// anything is allocated when it is longer than `max_bytes`: then an
// InvalidData error "<what> is larger than <max_bytes> bytes: <path>".
Result<std::string> read_regular_file(std::string_view path, std::uint64_t max_bytes, std::string_view what);

// "<path> is not a regular file", an Io error.
Error not_a_regular_file(std::string_view path);

}  // namespace qv::formats::files
