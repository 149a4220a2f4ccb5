// Files the image writers create. Plain POSIX descriptors rather than
// streams: every failure has to reach the caller as the operating system's
// own error, and the OpenEXR writer needs positioned writes for the offset
// table the codec patches in at the end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::formats::files {

class OutputFile {
public:
    // Created if missing, truncated if present, permission bits 0666 before
    // the process's file-creation mask. A FIFO is refused without waiting
    // for a reader (the Io error "<path> is a FIFO"); a device is opened.
    static Result<OutputFile> create(std::string_view path);
    // The same, but only when nothing of that name exists yet, not even a
    // dangling symbolic link (EEXIST).
    static Result<OutputFile> create_new(std::string_view path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes all of `bytes` at `offset`, retrying short writes.
    Result<void> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Sets the permission bits (the low nine bits of `mode`).
    Result<void> set_permissions(mode_t mode);
    // Forces the file's data and metadata to stable storage.
    Result<void> sync();
    // Closing can report a late write error (delayed allocation, network file
    // systems), so it is a result too. Closing twice does nothing.
    Result<void> close();

private:
    explicit OutputFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A new file made by create_new under the first name `name_for` gives that
// is still free: it is called with a fresh random number for each attempt,
// and a name already taken is tried again with another. Returns the file and
// its name; any failure but a taken name ends the attempts.
Result<std::pair<OutputFile, std::string>> create_unique(
    const std::function<std::string(std::uint32_t random)>& name_for);

// An output that takes its target's place only once it is complete. The
// file is written under a private name beside the target and renamed over
// it by `commit`; until then an existing file stays exactly as it was, and
// dropping an uncommitted output removes nothing but that private file. A
// replaced file keeps its permissions, and a symbolic link keeps pointing
// at the new file. A device in the target's place cannot be replaced that
// way and is written in place; a FIFO is refused as OutputFile::create
// refuses it.
class ReplacingOutput {
public:
    static Result<ReplacingOutput> begin(std::string_view path);

    ReplacingOutput(ReplacingOutput&& other) noexcept;
    ReplacingOutput& operator=(ReplacingOutput&&) = delete;
    ReplacingOutput(const ReplacingOutput&) = delete;
    ReplacingOutput& operator=(const ReplacingOutput&) = delete;
    ~ReplacingOutput();

    OutputFile& file() noexcept { return file_; }
    // Closes the file and moves it into the target's place.
    Result<void> commit();

private:
    ReplacingOutput(OutputFile file, std::string target, std::optional<std::string> staged)
        : file_(std::move(file)), target_(std::move(target)), staged_(std::move(staged)) {}

    OutputFile file_;
    std::string target_;
    std::optional<std::string> staged_;  // the private name; none when written in place
};

// Sequential writes through a fixed-size buffer in front of an OutputFile.
class BufferedWriter {
public:
    BufferedWriter(OutputFile& file, std::size_t capacity);

    Result<void> write(std::span<const std::uint8_t> bytes);
    Result<void> flush();

private:
    OutputFile& file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t capacity_;
    std::uint64_t flushed_ = 0;  // file offset of buffer_[0]
};

}  // namespace qv::formats::files
