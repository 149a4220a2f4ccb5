// Files the image writers create. Plain POSIX descriptors rather than
// streams: every failure has to reach the caller as the operating system's
// own error, and the OpenEXR writer needs positioned writes for the offset
// table the codec patches in at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"

namespace qv::formats {

class OutputFile {
public:
    // Created if missing, truncated if present, permission bits 0666 before
    // the process's file-creation mask.
    static Result<OutputFile, IoError> create(std::string_view path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes all of `bytes` at `offset`, retrying short writes.
    Result<void, IoError> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Closing can report a late write error (delayed allocation, network file
    // systems), so it is a result too.
    Result<void, IoError> close();

private:
    explicit OutputFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Sequential writes through a fixed-size buffer in front of an OutputFile.
class BufferedWriter {
public:
    BufferedWriter(OutputFile& file, std::size_t capacity);

    Result<void, IoError> write(std::span<const std::uint8_t> bytes);
    Result<void, IoError> flush();

private:
    OutputFile& file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t capacity_;
    std::uint64_t flushed_ = 0;  // file offset of buffer_[0]
};

}  // namespace qv::formats
