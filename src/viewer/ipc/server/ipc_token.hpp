// The secret that remote peers must present: a fresh 32-byte random token,
// written as 64 lower-case hex digits to a file only its owner can read
// (created exclusively, never through a link) and removed when the run that
// made it ends. The token is never logged; peers are checked in constant time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "foundation/core/result.hpp"

namespace qv::viewer::ipc::server {

inline constexpr std::size_t kTokenBytes = 32;

class IpcTokenFile {
public:
    // Draws the token from the kernel's random source and writes it, with a
    // line feed, to `path`, which must not exist yet.
    static Result<IpcTokenFile> create(const std::filesystem::path& path);

    IpcTokenFile(IpcTokenFile&& other) noexcept;
    IpcTokenFile& operator=(IpcTokenFile&& other) noexcept;
    IpcTokenFile(const IpcTokenFile&) = delete;
    IpcTokenFile& operator=(const IpcTokenFile&) = delete;
    // Removes the file, unless something else has taken its name since.
    ~IpcTokenFile();

    const std::string& token() const noexcept { return token_; }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    IpcTokenFile(std::filesystem::path path, std::string token, dev_t device, ino_t inode)
        : path_(std::move(path)), token_(std::move(token)), device_(device), inode_(inode) {}
    void remove() noexcept;

    std::filesystem::path path_;
    std::string token_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// Whether `given` equals `token`; the time taken depends only on the lengths.
bool token_matches(std::string_view given, std::string_view token) noexcept;

}  // namespace qv::viewer::ipc::server
