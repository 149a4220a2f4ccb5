// Files and folders private to their owner (files 0600, folders 0700),
// written so that nothing planted under a name is followed or written
// through: new files are created exclusively without following a link, and
// a file is replaced by writing a fresh one beside it and renaming it over.
// Failures are the operating system's codes, with the step and path they
// belong to, so each on-disk cache words them the way it always has.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace qv::foundation::util {

inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateDirMode = 0700;

// Writes every byte, retrying short and interrupted writes: 0, or the errno
// of the write that failed.
int write_all(int fd, std::span<const std::uint8_t> bytes) noexcept;

enum class FileStep { Create, Write, Status, Rename };

struct FileFailure {
    FileStep step;
    int code;  // errno
};

// Creates `name` relative to the folder dir_fd (AT_FDCWD: a path), failing
// with EEXIST when anything already has the name, and writes the bytes. On
// success, the status of the written file. A file that was created but not
// written whole is left in place: the caller knows whether to remove it.
// With sync_to_storage, the bytes are flushed to storage before the file is
// closed (a failed flush is a Write failure).
struct NewFile {
    std::optional<FileFailure> failure;
    struct stat status {};
};
NewFile write_new_private_file(int dir_fd, const char* name, std::span<const std::uint8_t> bytes,
                               bool sync_to_storage = false);

// Writes the bytes to `temp` (which must be free) and renames it over
// `path`, so readers see the old content or the new, never a torn one, and
// a link at `path` is replaced, not written through. The temporary file is
// removed on any failure after it was created. With sync_to_storage, the
// temporary file reaches storage before the rename, so a crash leaves the
// old entry or the whole new one.
std::optional<FileFailure> replace_private_file(const std::filesystem::path& path,
                                                const std::filesystem::path& temp,
                                                std::span<const std::uint8_t> bytes, bool sync_to_storage = false);

// Creates the folder and its missing parents, each private. An existing
// last component is accepted when it is a folder; with
// last_may_be_link, a link to a folder counts as one (a caller-given root).
// Existing parents may always be links. Another process may remove an empty
// folder between our mkdir seeing it and our look at it: a folder that is
// gone again is made again, a bounded number of times. On failure, the
// errno and the folder it was about.
struct DirFailure {
    int code;
    std::filesystem::path path;
};
std::optional<DirFailure> make_private_dirs(const std::filesystem::path& path, bool last_may_be_link);

}  // namespace qv::foundation::util
