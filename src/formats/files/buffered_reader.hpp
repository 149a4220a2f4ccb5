// Reading a file through an 8 KiB buffer: lines for text headers, exact byte
// counts for binary payloads. Failures are the operating system's errors, or
// for a short read and for text that is not UTF-8, errors of the catch-all
// kind with the texts the rest of the engine shows for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::formats::files {

class BufferedReader {
public:
    static constexpr std::size_t kCapacity = 8 * 1024;
    static constexpr std::size_t kMaxLineLength = 64 * 1024;

    // Opens a regular file (RegularFile::open): a FIFO, a device or a
    // folder is refused before anything is read.
    static Result<BufferedReader> open(std::string_view path);

    BufferedReader(BufferedReader&& other) noexcept;
    BufferedReader& operator=(BufferedReader&& other) noexcept;
    BufferedReader(const BufferedReader&) = delete;
    BufferedReader& operator=(const BufferedReader&) = delete;
    ~BufferedReader();

    // Appends the bytes up to and including the next newline (or up to the
    // end of the file) to `line` and returns their count; 0 means the end of
    // the file. Bytes that are not UTF-8 are an error and are not appended,
    // and so is a line of more than `max_length` bytes: a file of gigabytes
    // without a newline is not read into one string.
    Result<std::size_t> read_line(std::string& line, std::size_t max_length = kMaxLineLength);
    // Fills `out` completely; the end of the file before that is an error.
    Result<void> read_exact(std::span<std::uint8_t> out);
    Result<std::uint8_t> read_byte();

    // Bytes between the read position and the end of the file as it was
    // when opened.
    std::uint64_t remaining() const;

private:
    BufferedReader(int fd, std::uint64_t size);
    // Refills the buffer; returns the number of bytes now buffered, 0 at the
    // end of the file.
    Result<std::size_t> fill();

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::uint64_t consumed_ = 0;
};

// The texts of the two catch-all read failures.
inline constexpr std::string_view kShortReadText = "failed to fill whole buffer";
inline constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";
// The failure of a line longer than read_line allows.
std::string line_too_long_text(std::size_t max_length);

}  // namespace qv::formats::files
