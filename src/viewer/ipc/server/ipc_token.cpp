#include "viewer/ipc/server/ipc_token.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/util/private_files.hpp"

namespace qv::viewer::ipc::server {

namespace {

Result<std::array<std::uint8_t, kTokenBytes>> random_bytes() {
    std::array<std::uint8_t, kTokenBytes> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return unexpected(Error::from_os(errno, "could not draw the IPC token"));
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace

Result<IpcTokenFile> IpcTokenFile::create(const std::filesystem::path& path) {
    auto bytes = random_bytes();
    if (!bytes.ok()) return unexpected(std::move(bytes).error());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * kTokenBytes);
    for (std::uint8_t b : *bytes) {
        token.push_back(kHex[b >> 4]);
        token.push_back(kHex[b & 15]);
    }
    const std::string content = token + "\n";
    const foundation::util::NewFile written = foundation::util::write_new_private_file(
        AT_FDCWD, path.c_str(),
        std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    if (written.failure) {
        if (written.failure->step != foundation::util::FileStep::Create) ::unlink(path.c_str());
        return unexpected(Error::from_os(written.failure->code, "could not create IPC token file " + path.string()));
    }
    return IpcTokenFile(path, std::move(token), written.status.st_dev, written.status.st_ino);
}

IpcTokenFile::IpcTokenFile(IpcTokenFile&& other) noexcept
    : path_(std::move(other.path_)), token_(std::move(other.token_)), device_(other.device_), inode_(other.inode_) {
    other.path_.clear();
}

IpcTokenFile& IpcTokenFile::operator=(IpcTokenFile&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        token_ = std::move(other.token_);
        device_ = other.device_;
        inode_ = other.inode_;
        other.path_.clear();
    }
    return *this;
}

IpcTokenFile::~IpcTokenFile() { remove(); }

void IpcTokenFile::remove() noexcept {
    if (path_.empty()) return;
    // Ours when it is still the file we made (inode numbers are reused, so
    // its content must be the token too). O_NONBLOCK because whatever now
    // stands at the path is opened before it can be checked: a FIFO put in
    // its place must not hold the shutdown on an open that never returns.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        struct stat now {};
        char content[2 * kTokenBytes + 2] = {};
        const bool same_file = ::fstat(fd, &now) == 0 && now.st_dev == device_ && now.st_ino == inode_;
        const ssize_t got = same_file ? ::read(fd, content, sizeof content) : -1;
        ::close(fd);
        if (got == static_cast<ssize_t>(token_.size() + 1) && std::string_view(content, token_.size()) == token_ &&
            content[token_.size()] == '\n')
            ::unlink(path_.c_str());
    }
    path_.clear();
}

bool token_matches(std::string_view given, std::string_view token) noexcept {
    // Every byte of the longer text is looked at whatever the outcome, so
    // the time says nothing about where the first difference lies.
    const std::size_t length = given.size() > token.size() ? given.size() : token.size();
    unsigned char difference = given.size() == token.size() ? 0 : 1;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < token.size() ? static_cast<unsigned char>(token[i]) : 0;
        difference |= static_cast<unsigned char>(a ^ b);
    }
    return difference == 0;
}

}  // namespace qv::viewer::ipc::server
