/*
 * Creates files and folders with private modes and reports failures as a step plus an errno code.
 * replace_private_file writes a temporary file through write_new_private_file, then renames it
 * over the target, so a failed write leaves the old file in place. make_private_dirs creates a
 * folder and its missing parents by recursion.
 */
#include "util/private_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qv::util {

namespace {

// How often a folder that vanished right after mkdir saw it is made again.
constexpr int kDirAttempts = 1000;

// lstat does not follow a final link, so a link to a folder is refused here.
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
        // A write may take fewer bytes than asked, so the loop resumes at the first unwritten
        // byte.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

NewFile write_new_private_file(int dir_fd, const char* name, std::span<const std::uint8_t> bytes) {
    NewFile made;
    // O_EXCL makes the call fail if the name exists, even as a dangling link, so existing content
    // is never overwritten.
    const int fd = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) {
        made.failure = FileFailure{FileStep::Create, errno};
        return made;
    }
    const int write_code = write_all(fd, bytes);
    const bool stamped = write_code == 0 && ::fstat(fd, &made.status) == 0;
    // Saved before close, which can overwrite errno; it is used only when fstat failed.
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
                                                std::span<const std::uint8_t> bytes) {
    const NewFile made = write_new_private_file(AT_FDCWD, temp.c_str(), bytes);
    if (made.failure) {
        // A temporary name taken by someone else is theirs, not ours to remove.
        if (made.failure->step != FileStep::Create) ::unlink(temp.c_str());
        return made.failure;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // Saved because unlink may change errno.
        const int code = errno;
        ::unlink(temp.c_str());
        return FileFailure{FileStep::Rename, code};
    }
    return std::nullopt;
}

// For a/b/c with only a present, mkdir reports ENOENT, the recursion makes a/b, and the next round
// makes c. A failure carries the path at which it occurred.
std::optional<DirFailure> make_private_dirs(const std::filesystem::path& path, bool last_may_be_link) {
    auto failed = [&](int code) { return DirFailure{code, path}; };
    bool parents_made = false;
    for (int attempt = 0; attempt < kDirAttempts; ++attempt) {
        if (::mkdir(path.c_str(), kPrivateDirMode) == 0) return std::nullopt;
        const int err = errno;
        if (err == EEXIST) {
            if (last_may_be_link ? is_dir_following_links(path) : is_real_dir(path)) return std::nullopt;
            // The folder existed for mkdir but is gone now, so another attempt may succeed.
            if (is_missing(path)) continue;
            return failed(ENOTDIR);
        }
        const std::filesystem::path parent = path.parent_path();
        // An empty parent, or one equal to the path, ends the recursion.
        if (err != ENOENT || parent.empty() || parent == path) return failed(err);
        // No attempt would remain to use new parents, so the real error is returned.
        if (parents_made && attempt + 1 >= kDirAttempts) return failed(err);
        // Missing parents lie on the caller's side of the path: existing
        // ones may be links.
        if (auto parent_failed = make_private_dirs(parent, true)) return parent_failed;
        parents_made = true;
    }
    return failed(EAGAIN);
}

}  // namespace qv::util
