#include "formats/files/output_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/util/writer_process.hpp"

namespace qv::formats::files {

namespace {

int open_retrying(const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// open() would silently stop at an embedded NUL and create another file.
bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

Error fifo_refusal(std::string_view path) { return Error::io(std::string(path) + " is a FIFO"); }

}  // namespace

Result<OutputFile> OutputFile::create(std::string_view path) {
    if (holds_nul(path)) return unexpected(Error::from_os(EINVAL));
    const std::string name(path);
    // Opening a FIFO for writing waits until something reads it, and the
    // writers seek, which a FIFO cannot: it is refused, before the open and
    // again on the descriptor, and O_NONBLOCK keeps one that appears in
    // between from stalling the open.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return unexpected(fifo_refusal(path));
    const int fd = open_retrying(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return unexpected(Error::from_os(errno));
    OutputFile file(fd);
    if (::fstat(fd, &st) != 0) return unexpected(Error::from_os(errno));
    if (S_ISFIFO(st.st_mode)) return unexpected(fifo_refusal(path));
    // A device written in place then takes writes as it would have without.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return unexpected(Error::from_os(errno));
    return file;
}

Result<OutputFile> OutputFile::create_new(std::string_view path) {
    if (holds_nul(path)) return unexpected(Error::from_os(EINVAL));
    const std::string name(path);
    const int fd = open_retrying(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return unexpected(Error::from_os(errno));
    return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> OutputFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return unexpected(Error::from_os(EBADF));
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(Error::from_os(errno));
        }
        if (n == 0) return unexpected(Error::io("failed to write whole buffer"));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

Result<void> OutputFile::set_permissions(mode_t mode) {
    if (fd_ < 0) return unexpected(Error::from_os(EBADF));
    if (::fchmod(fd_, mode & 0777) != 0) return unexpected(Error::from_os(errno));
    return {};
}

Result<void> OutputFile::sync() {
    if (fd_ < 0) return unexpected(Error::from_os(EBADF));
    while (::fsync(fd_) != 0) {
        if (errno != EINTR) return unexpected(Error::from_os(errno));
    }
    return {};
}

Result<void> OutputFile::close() {
    if (fd_ < 0) return {};
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close() fails, so no retry.
    if (::close(fd) != 0 && errno != EINTR) return unexpected(Error::from_os(errno));
    return {};
}

Result<std::pair<OutputFile, std::string>> create_unique(
    const std::function<std::string(std::uint32_t random)>& name_for) {
    std::random_device random;
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = name_for(static_cast<std::uint32_t>(random()));
        auto file = OutputFile::create_new(name);
        if (file.ok()) return std::pair<OutputFile, std::string>(std::move(file).value(), std::move(name));
        if (file.error().os_code() != EEXIST) return unexpected(std::move(file).error());
    }
    return unexpected(Error::from_os(EEXIST));
}

namespace {

// A new file beside `target`, made with an exclusive create under a name no
// other writer uses.
// The folder part (with its slash, or empty) and the base that private
// names beside `target` are made from.
std::pair<std::string, std::string> sibling_parts(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // Leaves room for the suffix within the usual 255-byte name limit.
    if (base.size() > 180) base.resize(180);
    return {std::move(folder), std::move(base)};
}

// Whether `name` is a private name beside the target with this base,
// ".<base>.<pid>.<count>.<8 hex digits>.tmp", written by a process that is
// gone.
bool abandoned_sibling(std::string_view name, std::string_view base) {
    const std::string head = "." + std::string(base) + ".";
    if (!name.starts_with(head)) return false;
    const auto pid = foundation::util::leading_pid(name.substr(head.size()));
    if (!pid || !pid->rest.starts_with('.')) return false;
    const auto count = foundation::util::leading_pid(pid->rest.substr(1));
    if (!count || !count->rest.starts_with('.') || !count->rest.ends_with(".tmp")) return false;
    const std::string_view random = count->rest.substr(1, count->rest.size() - 5);
    return foundation::util::is_hex_digits(random, 8) && foundation::util::process_is_gone(pid->pid);
}

// Removes the private files that writers to `target` killed before they
// finished left beside it: regular files of this user only, under a name
// that says so and carries the id of a process that no longer exists.
void remove_abandoned_siblings(const std::string& target) {
    const auto [folder, base] = sibling_parts(target);
    const std::string dir_name = folder.empty() ? std::string(".") : folder;
    const int dir_fd = ::open(dir_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    DIR* dir = ::fdopendir(dir_fd);
    if (dir == nullptr) {
        ::close(dir_fd);
        return;
    }
    std::vector<std::string> doomed;
    while (const dirent* entry = ::readdir(dir)) {
        if (!abandoned_sibling(entry->d_name, base)) continue;
        struct stat status {};
        if (::fstatat(dir_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == ::geteuid())
            doomed.emplace_back(entry->d_name);
    }
    for (const std::string& name : doomed) ::unlinkat(dir_fd, name.c_str(), 0);
    ::closedir(dir);
}

Result<std::pair<OutputFile, std::string>> create_sibling(const std::string& target) {
    static std::atomic<std::uint64_t> counter{0};
    const auto parts = sibling_parts(target);
    const std::string& folder = parts.first;
    const std::string& base = parts.second;
    return create_unique([&](std::uint32_t random) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%ld.%llu.%08x.tmp", static_cast<long>(::getpid()),
                      static_cast<unsigned long long>(counter.fetch_add(1)), static_cast<unsigned>(random));
        return folder + "." + base + suffix;
    });
}

}  // namespace

Result<ReplacingOutput> ReplacingOutput::begin(std::string_view path) {
    if (holds_nul(path)) return unexpected(Error::from_os(EINVAL));
    const std::string name(path);

    std::string target = name;
    std::optional<mode_t> kept_mode;
    struct stat existing {};
    if (::stat(name.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
            auto in_place = OutputFile::create(name);
            QV_TRY(in_place);
            return ReplacingOutput(std::move(in_place).value(), name, std::nullopt);
        }
        if (S_ISREG(existing.st_mode)) {
            kept_mode = existing.st_mode & 0777;
            struct stat link {};
            if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                if (char* resolved = ::realpath(name.c_str(), nullptr)) {
                    target = resolved;
                    std::free(resolved);
                }
            }
        }
    }

    remove_abandoned_siblings(target);
    auto staged = create_sibling(target);
    QV_TRY(staged);
    auto& [file, temporary] = *staged;
    ReplacingOutput output(std::move(file), std::move(target), std::move(temporary));
    if (kept_mode) QV_TRY(output.file_.set_permissions(*kept_mode));
    return output;
}

ReplacingOutput::ReplacingOutput(ReplacingOutput&& other) noexcept
    : file_(std::move(other.file_)),
      target_(std::move(other.target_)),
      staged_(std::exchange(other.staged_, std::nullopt)) {}

ReplacingOutput::~ReplacingOutput() {
    if (staged_) {
        (void)file_.close();
        ::unlink(staged_->c_str());
    }
}

Result<void> ReplacingOutput::commit() {
    QV_TRY(file_.close());
    if (!staged_) return {};
    if (::rename(staged_->c_str(), target_.c_str()) != 0) return unexpected(Error::from_os(errno));
    staged_.reset();
    return {};
}

BufferedWriter::BufferedWriter(OutputFile& file, std::size_t capacity) : file_(file), capacity_(capacity) {
    buffer_.reserve(capacity);
}

Result<void> BufferedWriter::write(std::span<const std::uint8_t> bytes) {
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

Result<void> BufferedWriter::flush() {
    if (buffer_.empty()) return {};
    QV_TRY(file_.write_at(flushed_, buffer_));
    flushed_ += buffer_.size();
    buffer_.clear();
    return {};
}

}  // namespace qv::formats::files
