#include "repro/render_cache/fs_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <chrono>
#include <limits>
#include <memory>

#include "foundation/util/private_files.hpp"

namespace qv::repro::render_cache::fs {

namespace {

// O_NONBLOCK: opening never waits, whatever has the name.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

// Folders emptied for removal are emptied again when files appeared in them
// meanwhile, this many times at most: a reader rewriting an entry's metadata
// can add at most one file, and only if it began before the removal.
constexpr int kRemovalAttempts = 8;

// The OS error of errno (or `code`), its text naming what was being done to
// which path.
Error os_error(int code, std::string_view action, const Path& path) {
    return Error::from_os(code, "DIZUVIZUZ cannot " + std::string(action) + " " + path.string());
}
Error last_os_error(std::string_view action, const Path& path) { return os_error(errno, action, path); }

std::uint64_t to_ms(const struct timespec& ts) {
    if (ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

Status status_from(const struct stat& st) {
    Status s;
    s.is_dir = S_ISDIR(st.st_mode);
    s.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    s.mtime_ms = to_ms(st.st_mtim);
    return s;
}

// Owns a DIR stream (and through it the descriptor it was opened on).
class DirStream {
public:
    explicit DirStream(DIR* d) : d_(d) {}
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;
    ~DirStream() {
        if (d_) ::closedir(d_);
    }
    int fd() const { return ::dirfd(d_); }

    Result<std::vector<std::string>> names(const Path& path) {
        std::vector<std::string> out;
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(d_);
            if (!e) {
                if (errno != 0) return unexpected(last_os_error("list", path));
                return out;
            }
            const std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;
            out.emplace_back(name);
        }
    }

private:
    DIR* d_;
};

// Takes ownership of fd (the folder at path) in every case.
Result<std::unique_ptr<DirStream>> stream_of(int fd, const Path& path) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
        const int saved = errno;
        ::close(fd);
        return unexpected(os_error(saved, "list", path));
    }
    return std::make_unique<DirStream>(d);
}

Result<std::uint64_t> members_footprint(int fd, const Path& path, const std::optional<Path>& excluded) {
    auto stream = stream_of(fd, path);
    QV_TRY(stream);
    auto names = (*stream)->names(path);
    QV_TRY(names);
    std::uint64_t total = 0;
    for (const auto& name : *names) {
        const Path child = path / name;
        if (excluded && same_path(child, *excluded)) continue;
        struct stat st;
        if (::fstatat((*stream)->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // removed by someone else meanwhile
            return unexpected(last_os_error("read the status of", child));
        }
        total = saturating_add(total, status_from(st).size);
        if (!S_ISDIR(st.st_mode)) continue;
        const int sub = ::openat((*stream)->fd(), name.c_str(), kDirFlags | O_NOFOLLOW);
        if (sub < 0) {
            if (errno == ENOENT) continue;
            return unexpected(last_os_error("open", child));
        }
        auto inner = members_footprint(sub, child, excluded);
        QV_TRY(inner);
        total = saturating_add(total, *inner);
    }
    return total;
}

// Removes everything inside the folder fd (the folder at path); takes
// ownership of fd.
Result<void> remove_members(int fd, const Path& path) {
    auto stream = stream_of(fd, path);
    QV_TRY(stream);
    auto names = (*stream)->names(path);
    QV_TRY(names);
    const int dfd = (*stream)->fd();
    for (const auto& name : *names) {
        const Path child = path / name;
        struct stat st;
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return unexpected(last_os_error("read the status of", child));
        }
        int flags = 0;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dfd, name.c_str(), kDirFlags | O_NOFOLLOW);
            if (sub < 0) {
                if (errno == ENOENT) continue;
                return unexpected(last_os_error("open", child));
            }
            QV_TRY(remove_members(sub, child));
            flags = AT_REMOVEDIR;
        }
        if (::unlinkat(dfd, name.c_str(), flags) != 0 && errno != ENOENT) {
            return unexpected(last_os_error("remove", child));
        }
    }
    return {};
}

// Empties the folder dir_fd (which stays open) and removes it from path
// while `still_there` holds. Emptied again when a file appears between the
// emptying and the removal. False when the folder left path first.
Result<bool> empty_and_remove(int dir_fd, const Path& path, const std::function<bool()>& still_there) {
    for (int attempt = 1;; ++attempt) {
        const int fd = ::openat(dir_fd, ".", kDirFlags);
        if (fd < 0) return unexpected(last_os_error("open", path));
        QV_TRY(remove_members(fd, path));
        if (!still_there()) return false;
        if (::rmdir(path.c_str()) == 0) return true;
        if (errno == ENOENT) return false;
        if ((errno != ENOTEMPTY && errno != EEXIST) || attempt >= kRemovalAttempts) {
            return unexpected(last_os_error("remove", path));
        }
    }
}

FileStamp stamp_from(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size)};
}

// The text of a failed step of writing a file, as the store's messages word it.
std::string_view step_text(foundation::util::FileStep step) {
    switch (step) {
        case foundation::util::FileStep::Create: return "create";
        case foundation::util::FileStep::Write: return "write";
        case foundation::util::FileStep::Status: return "read the status of";
        case foundation::util::FileStep::Rename: return "replace";
    }
    return "write";
}

// Creates the folder and missing parents, private; `path` names the
// folder whose creation failed in messages.
Result<void> make_dirs(const Path& path, bool last_may_be_link) {
    if (auto failure = foundation::util::make_private_dirs(path, last_may_be_link))
        return unexpected(os_error(failure->code, "create", failure->path));
    return {};
}

// Creates name in the folder dir_fd (AT_FDCWD: relative to the working
// folder, or a full path) and writes the bytes; `path` names the file in
// messages.
Result<FileStamp> write_fresh_at(int dir_fd, const char* name, std::span<const std::uint8_t> bytes,
                                 const Path& path) {
    const foundation::util::NewFile made = foundation::util::write_new_private_file(dir_fd, name, bytes);
    if (made.failure) return unexpected(os_error(made.failure->code, step_text(made.failure->step), path));
    return stamp_from(made.status);
}

Result<void> write_fresh(const Path& path, std::span<const std::uint8_t> bytes) {
    auto written = write_fresh_at(AT_FDCWD, path.c_str(), bytes, path);
    QV_TRY(written);
    return {};
}

Error not_a_regular_file(const Path& path) {
    return Error::invalid_data("DIZUVIZUZ " + path.string() + " is not a regular file");
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool is_not_found(const Error& error) noexcept { return error.os_code() == ENOENT; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    const std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::uint64_t wall_clock_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

int compare_paths(const Path& a, const Path& b) {
    auto ia = a.begin();
    auto ib = b.begin();
    // Empty components (a trailing separator) carry no name.
    auto skip_empty = [](auto& it, const Path& p) {
        while (it != p.end() && it->native().empty()) ++it;
    };
    for (;;) {
        skip_empty(ia, a);
        skip_empty(ib, b);
        if (ia == a.end() || ib == b.end()) return (ia == a.end() ? 0 : 1) - (ib == b.end() ? 0 : 1);
        const int c = ia->native().compare(ib->native());
        if (c != 0) return c < 0 ? -1 : 1;
        ++ia;
        ++ib;
    }
}

Result<Status> status_of(const Path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return unexpected(last_os_error("read the status of", path));
    return status_from(st);
}

bool is_real_dir(const Path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::vector<std::string>> list_dir(const Path& dir, bool follow_top) {
    const int fd = ::open(dir.c_str(), kDirFlags | (follow_top ? 0 : O_NOFOLLOW));
    if (fd < 0) return unexpected(last_os_error("open", dir));
    auto stream = stream_of(fd, dir);
    QV_TRY(stream);
    return (*stream)->names(dir);
}

Result<ReadableFile> ReadableFile::open(const Path& path) {
    // Checked before opening, so a device is never opened, and again on the
    // descriptor, in case something else took the name in between. Opening
    // without blocking keeps a FIFO from stalling the open itself.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return unexpected(last_os_error("read the status of", path));
    if (!S_ISREG(st.st_mode)) return unexpected(not_a_regular_file(path));
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP) return unexpected(not_a_regular_file(path));
        return unexpected(last_os_error("open", path));
    }
    ReadableFile file(fd, path, 0);
    if (::fstat(fd, &st) != 0) return unexpected(last_os_error("read the status of", path));
    if (!S_ISREG(st.st_mode)) return unexpected(not_a_regular_file(path));
    file.size_ = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    return file;
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        size_ = other.size_;
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> ReadableFile::read_some(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return unexpected(last_os_error("read", path_));
    }
}

Result<std::vector<std::uint8_t>> ReadableFile::read_all(std::uint64_t limit) {
    auto too_large = [&] {
        return Error::invalid_data("DIZUVIZUZ " + path_.string() + " is larger than " + std::to_string(limit) +
                                   " bytes");
    };
    // The size is the file's own claim, so nothing is allocated for it
    // before it is known to be within the limit: a sparse file of many
    // gigabytes costs no disk but would cost that much memory.
    if (size_ > limit) return unexpected(too_large());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size_));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // Full to the size seen at opening: anything more is growth,
            // taken up to the limit only.
            if (bytes.size() >= limit) {
                std::uint8_t probe;
                auto n = read_some({&probe, 1});
                QV_TRY(n);
                if (*n == 0) return bytes;
                return unexpected(too_large());
            }
            const std::uint64_t grown = std::min<std::uint64_t>(limit, bytes.size() + std::uint64_t{65536});
            bytes.resize(static_cast<std::size_t>(grown));
        }
        auto n = read_some({bytes.data() + filled, bytes.size() - filled});
        QV_TRY(n);
        if (*n == 0) {
            bytes.resize(filled);
            return bytes;
        }
        filled += *n;
    }
}

Result<std::vector<std::uint8_t>> read_file(const Path& path, std::uint64_t limit) {
    auto file = ReadableFile::open(path);
    QV_TRY(file);
    return file->read_all(limit);
}

Result<void> write_new_file(const Path& path, std::span<const std::uint8_t> bytes) {
    return write_fresh(path, bytes);
}

Result<void> replace_file(const Path& path, std::span<const std::uint8_t> bytes) {
    // Unique among processes (pid) and threads (counter).
    static std::atomic<std::uint64_t> counter{0};
    for (;;) {
        Path temp = path;
        temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        const auto failure = foundation::util::replace_private_file(path, temp, bytes);
        if (!failure) return {};
        if (failure->step == foundation::util::FileStep::Rename) return unexpected(os_error(failure->code, "replace", path));
        if (failure->code == EEXIST) continue;
        return unexpected(os_error(failure->code, step_text(failure->step), temp));
    }
}

Result<void> make_dir(const Path& path) {
    if (::mkdir(path.c_str(), foundation::util::kPrivateDirMode) != 0) return unexpected(last_os_error("create", path));
    return {};
}

Result<void> ensure_dir(const Path& path) { return make_dirs(path, false); }

Result<void> ensure_dir_following_links(const Path& path) { return make_dirs(path, true); }

Result<bool> remove_empty_dir(const Path& path) {
    if (!is_real_dir(path)) return false;
    if (::rmdir(path.c_str()) == 0) return true;
    if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT || errno == ENOTDIR) return false;
    return unexpected(last_os_error("remove", path));
}

DirLock& DirLock::operator=(DirLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

DirLock::~DirLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

bool DirLock::is_at(const Path& path) const {
    struct stat held;
    struct stat named;
    return ::fstat(fd_, &held) == 0 && held.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
           S_ISDIR(named.st_mode) && same_file(held, named);
}

Result<FileStamp> DirLock::write_new_file(std::string_view name, std::span<const std::uint8_t> bytes) const {
    return write_fresh_at(fd_, std::string(name).c_str(), bytes, path_ / name);
}

std::optional<FileStamp> DirLock::file_stamp(std::string_view name) const {
    struct stat st;
    if (::fstatat(fd_, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return stamp_from(st);
}

Result<std::vector<std::string>> DirLock::member_names() const {
    // A descriptor of its own: a directory stream moves the offset of the
    // descriptor it reads.
    const int fd = ::openat(fd_, ".", kDirFlags);
    if (fd < 0) return unexpected(last_os_error("open", path_));
    auto stream = stream_of(fd, path_);
    QV_TRY(stream);
    return (*stream)->names(path_);
}

Result<void> DirLock::remove_at(const Path& path) const {
    QV_TRY(empty_and_remove(fd_, path, [&] { return is_at(path); }));
    return {};
}

Result<std::optional<DirLock>> try_lock_dir(const Path& dir) {
    const int fd = ::open(dir.c_str(), kDirFlags | O_NOFOLLOW);
    if (fd < 0) return unexpected(last_os_error("open", dir));
    DirLock lock(fd, dir);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::optional<DirLock>();
        return unexpected(last_os_error("lock", dir));
    }
    // Locked, but perhaps a folder that its previous holder removed (or
    // replaced) just before letting go.
    if (!lock.is_at(dir)) return unexpected(os_error(ENOENT, "lock", dir));
    return std::optional<DirLock>(std::move(lock));
}

Result<void> rename_path(const Path& from, const Path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return unexpected(last_os_error("rename", from.string() + " to " + to.string()));
    }
    return {};
}

Result<void> rename_no_replace(const Path& from, const Path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        return unexpected(last_os_error("rename", from.string() + " to " + to.string()));
    }
    return {};
}

Result<bool> remove_tree(const Path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        return unexpected(last_os_error("read the status of", path));
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0) {
            if (errno == ENOENT) return false;
            return unexpected(last_os_error("remove", path));
        }
        return true;
    }
    const int fd = ::open(path.c_str(), kDirFlags | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        return unexpected(last_os_error("open", path));
    }
    struct stat opened;
    const bool stat_ok = ::fstat(fd, &opened) == 0;
    const int saved = errno;
    if (!stat_ok) {
        ::close(fd);
        return unexpected(os_error(saved, "read the status of", path));
    }
    // Removed only while the name still leads to the folder that was
    // emptied.
    auto still_there = [&] {
        struct stat named;
        return ::lstat(path.c_str(), &named) == 0 && same_file(named, opened);
    };
    auto removed = empty_and_remove(fd, path, still_there);
    ::close(fd);
    QV_TRY(removed);
    return true;
}

Result<std::uint64_t> footprint(const Path& path, bool follow_top, const std::optional<Path>& excluded) {
    if (excluded && same_path(path, *excluded)) return std::uint64_t{0};
    struct stat st;
    const int rc = follow_top ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return unexpected(last_os_error("read the status of", path));
    const std::uint64_t own = status_from(st).size;
    if (!S_ISDIR(st.st_mode)) return own;
    const int fd = ::open(path.c_str(), kDirFlags | (follow_top ? 0 : O_NOFOLLOW));
    if (fd < 0) return unexpected(last_os_error("open", path));
    auto members = members_footprint(fd, path, excluded);
    QV_TRY(members);
    return saturating_add(own, *members);
}

}  // namespace qv::repro::render_cache::fs
