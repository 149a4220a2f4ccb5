#include "foundation/util/private_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qv::foundation::util {

namespace {

// How often a folder that vanished right after mkdir saw it is made again.
constexpr int kDirAttempts = 1000;

bool is_real_dir(const std::filesystem::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_dir_following_links(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_missing(const std::filesystem::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

int write_all(int fd, std::span<const std::uint8_t> bytes) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

NewFile write_new_private_file(int dir_fd, const char* name, std::span<const std::uint8_t> bytes,
                               bool sync_to_storage) {
    NewFile made;
    const int fd = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) {
        made.failure = FileFailure{FileStep::Create, errno};
        return made;
    }
    int write_code = write_all(fd, bytes);
    if (write_code == 0 && sync_to_storage) {
        while (::fsync(fd) != 0) {
            if (errno == EINTR) continue;
            write_code = errno;
            break;
        }
    }
    const bool stamped = write_code == 0 && ::fstat(fd, &made.status) == 0;
    const int status_code = errno;
    const int closed = ::close(fd);
    if (write_code != 0) {
        made.failure = FileFailure{FileStep::Write, write_code};
    } else if (!stamped) {
        made.failure = FileFailure{FileStep::Status, status_code};
    } else if (closed != 0) {
        // A failed close can be the first report of a failed write.
        made.failure = FileFailure{FileStep::Write, errno};
    }
    return made;
}

std::optional<FileFailure> replace_private_file(const std::filesystem::path& path,
                                                const std::filesystem::path& temp,
                                                std::span<const std::uint8_t> bytes, bool sync_to_storage) {
    const NewFile made = write_new_private_file(AT_FDCWD, temp.c_str(), bytes, sync_to_storage);
    if (made.failure) {
        // A temporary name taken by someone else is theirs, not ours to remove.
        if (made.failure->step != FileStep::Create) ::unlink(temp.c_str());
        return made.failure;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return FileFailure{FileStep::Rename, code};
    }
    return std::nullopt;
}

std::optional<DirFailure> make_private_dirs(const std::filesystem::path& path, bool last_may_be_link) {
    // The folders being made, the asked one at the bottom: a folder whose
    // parent is missing waits while the parent is made, then tries again.
    // Kept on the heap rather than in nested calls, since a path may have
    // as many components as the system allows.
    struct Pending {
        std::filesystem::path path;
        bool may_be_link;
        int attempts = 0;
        bool parents_made = false;
    };
    std::vector<Pending> pending;
    pending.push_back({path, last_may_be_link});
    while (!pending.empty()) {
        Pending& top = pending.back();
        if (top.attempts >= kDirAttempts) return DirFailure{EAGAIN, top.path};
        ++top.attempts;
        if (::mkdir(top.path.c_str(), kPrivateDirMode) == 0) {
            pending.pop_back();
            continue;
        }
        const int err = errno;
        if (err == EEXIST) {
            if (top.may_be_link ? is_dir_following_links(top.path) : is_real_dir(top.path)) {
                pending.pop_back();
                continue;
            }
            if (is_missing(top.path)) continue;
            return DirFailure{ENOTDIR, top.path};
        }
        std::filesystem::path parent = top.path.parent_path();
        if (err != ENOENT || parent.empty() || parent == top.path) return DirFailure{err, top.path};
        if (top.parents_made && top.attempts >= kDirAttempts) return DirFailure{err, top.path};
        top.parents_made = true;
        // Missing parents lie on the caller's side of the path: existing
        // ones may be links. `top` is not used past this point.
        pending.push_back({std::move(parent), true});
    }
    return std::nullopt;
}

}  // namespace qv::foundation::util
