// File-system primitives of the content store. A store root may be shared
// with files the store did not create, so nothing here follows a symbolic
// link below the path it is given: status reads use lstat, files are opened
// with O_NOFOLLOW, and recursive walks and removals go through directory
// descriptors opened with O_NOFOLLOW, so a link planted inside a folder is
// measured or removed as a link and never leads elsewhere. Nothing here
// blocks on what it finds: a file the store reads must be a regular file,
// so a FIFO or a device planted in its place is refused, never waited on.
//
// Everything the store creates is private to its owner (folders 0700, files
// 0600): a cache other users could write to would let them plant outputs
// that a later render restores.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::repro::render_cache::fs {

using Path = std::filesystem::path;

// Staging and quarantine names carry a time in milliseconds; a writer that
// finds its name taken (another writer in the same millisecond) moves on to
// the next one, this many times at most.
inline constexpr int kNameAttempts = 1000;

struct Status {
    bool is_dir = false;  // a real folder, not a link to one
    std::uint64_t size = 0;
    std::uint64_t mtime_ms = 0;  // 0 before the epoch
};

// The store's failures are the engine's errors: the operating system's
// (Io, with its code, the text naming the path), a refused request
// (InvalidArgument) or bytes on disk that do not read (InvalidData).
// True for the operating system's "no such file or directory".
bool is_not_found(const Error& error) noexcept;

// lstat of the path; the OS error when it cannot be read.
Result<Status> status_of(const Path& path);
// True when the path is a real folder (not a link); false when it is
// missing or anything else.
bool is_real_dir(const Path& path);

// Names of the members of a folder ("." and ".." left out), in listing
// order. The folder itself may be reached through a link only when
// follow_top is set (a caller-given root may be a link).
Result<std::vector<std::string>> list_dir(const Path& dir, bool follow_top);

// A regular file opened for reading. Anything else in its place (a link, a
// FIFO, a device, a folder) is refused with an invalid-data error naming the
// path; a missing file is the OS's not-found error. Opening reads nothing,
// so a caller learns the size before it allocates anything.
class ReadableFile {
public:
    static Result<ReadableFile> open(const Path& path);

    ReadableFile(ReadableFile&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), size_(other.size_) {}
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    const Path& path() const noexcept { return path_; }
    // The size when the file was opened.
    std::uint64_t size() const noexcept { return size_; }

    // The rest of the file. One that holds more than `limit` bytes is
    // refused (invalid data naming the path) before anything is read, or as
    // soon as it has grown past the limit while being read.
    Result<std::vector<std::uint8_t>> read_all(std::uint64_t limit);
    // Up to buffer.size() bytes from where the last read stopped; 0 at the
    // end of the file.
    Result<std::size_t> read_some(std::span<std::uint8_t> buffer);

private:
    ReadableFile(int fd, Path path, std::uint64_t size) : fd_(fd), path_(std::move(path)), size_(size) {}
    int fd_ = -1;
    Path path_;
    std::uint64_t size_ = 0;
};

// Opens the file (ReadableFile::open) and reads it whole, up to `limit`
// bytes.
Result<std::vector<std::uint8_t>> read_file(const Path& path, std::uint64_t limit);
// Creates the file, failing when anything already has its name.
Result<void> write_new_file(const Path& path, std::span<const std::uint8_t> bytes);

// Identity of a file the store wrote, to tell later whether it is still the
// same file with the same length.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};
// Replaces the file by writing a uniquely named temporary file beside it and
// renaming it over the old one, so readers see the old or the new content,
// never a torn one, and a link in its place is replaced, not written through.
Result<void> replace_file(const Path& path, std::span<const std::uint8_t> bytes);

// mkdir of one folder; EEXIST is returned as an error.
Result<void> make_dir(const Path& path);
// Creates the folder and missing parents; an existing real folder is fine.
// Only the last component must not be a link (parents are the caller's).
Result<void> ensure_dir(const Path& path);
// Creates the folder and missing parents; existing components, the last
// one included, may be links to folders (a caller-given root).
Result<void> ensure_dir_following_links(const Path& path);
// Removes a real, empty folder. False when it is not empty, not a real
// folder, or already gone.
Result<bool> remove_empty_dir(const Path& path);

// An exclusive advisory lock (flock) on a folder, held while the value
// lives. It belongs to the folder itself, not to its name, so it moves with
// the folder when the folder is renamed, and the kernel releases it when
// its holder exits or is killed.
class DirLock {
public:
    DirLock(DirLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
    DirLock& operator=(DirLock&& other) noexcept;
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    ~DirLock();

    // True while the path names the locked folder (same device and inode)
    // and the folder has not been removed.
    bool is_at(const Path& path) const;
    // Creates a file inside the locked folder, failing when anything already
    // has its name; returns the new file's stamp.
    Result<FileStamp> write_new_file(std::string_view name, std::span<const std::uint8_t> bytes) const;
    // The stamp of a regular file inside the locked folder; nothing when the
    // name is missing or is anything but a regular file.
    std::optional<FileStamp> file_stamp(std::string_view name) const;
    // Names inside the locked folder.
    Result<std::vector<std::string>> member_names() const;
    // Removes everything inside the locked folder, then the folder at path
    // if it still is the locked one. Files that appear meanwhile (a reader
    // finishing a rewrite it began before the removal) are removed too, a
    // bounded number of times.
    Result<void> remove_at(const Path& path) const;

private:
    friend Result<std::optional<DirLock>> try_lock_dir(const Path& dir);
    DirLock(int fd, Path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    Path path_;  // where the folder was locked, for messages
};

// Takes the lock of a real folder without waiting. Nothing when another
// holder has it; the OS's not-found error when the folder is gone (also
// when it was removed or replaced while the lock was being taken).
Result<std::optional<DirLock>> try_lock_dir(const Path& dir);

Result<void> rename_path(const Path& from, const Path& to);
// Renames only when nothing has the new name: EEXIST when something has.
// EINVAL when the file system cannot rename that way.
Result<void> rename_no_replace(const Path& from, const Path& to);

// Removes the path with everything below it without following links.
// Returns false when the path was already gone (another process removed it).
// Files that appear in a folder while it is being removed are removed too,
// a bounded number of times.
Result<bool> remove_tree(const Path& path);

// Footprint: the path's own size plus, for a folder, the footprints of its
// members, saturating at 2^64 - 1. Members that vanish during the walk count
// 0; the path itself missing is an error. A member whose path equals
// `excluded` (component by component) counts 0.
Result<std::uint64_t> footprint(const Path& path, bool follow_top, const std::optional<Path>& excluded);

// Component-wise ordering and equality, bytes within a component.
int compare_paths(const Path& a, const Path& b);
inline bool same_path(const Path& a, const Path& b) { return compare_paths(a, b) == 0; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept;

// Wall clock in whole milliseconds since the Unix epoch; 0 before it.
std::uint64_t wall_clock_ms();

}  // namespace qv::repro::render_cache::fs
