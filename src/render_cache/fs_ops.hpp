// File-system primitives of the content store. A store root may be shared
// with files the store did not create, so nothing here follows a symbolic
// link below the path it is given: status reads use lstat, files are opened
// with O_NOFOLLOW, and recursive walks and removals go through directory
// descriptors opened with O_NOFOLLOW, so a link planted inside a folder is
// measured or removed as a link and never leads elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render_cache/store_error.hpp"

namespace qv::render_cache::fs {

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

// lstat of the path; the OS error when it cannot be read.
StoreResult<Status> status_of(const Path& path);
// True when the path is a real folder (not a link); false when it is
// missing or anything else.
bool is_real_dir(const Path& path);

// Names of the members of a folder ("." and ".." left out), in listing
// order. The folder itself may be reached through a link only when
// follow_top is set (a caller-given root may be a link).
StoreResult<std::vector<std::string>> list_dir(const Path& dir, bool follow_top);

StoreResult<std::vector<std::uint8_t>> read_file(const Path& path);
// Creates the file, failing when anything already has its name.
StoreResult<void> write_new_file(const Path& path, std::span<const std::uint8_t> bytes);
// Replaces the file by writing a uniquely named temporary file beside it and
// renaming it over the old one, so readers see the old or the new content,
// never a torn one, and a link in its place is replaced, not written through.
StoreResult<void> replace_file(const Path& path, std::span<const std::uint8_t> bytes);

// mkdir of one folder; EEXIST is returned as an error.
StoreResult<void> make_dir(const Path& path);
// Creates the folder and missing parents; an existing real folder is fine.
// Only the last component must not be a link (parents are the caller's).
StoreResult<void> ensure_dir(const Path& path);

StoreResult<void> rename_path(const Path& from, const Path& to);

// Removes the path with everything below it without following links.
// Returns false when the path was already gone (another process removed it).
StoreResult<bool> remove_tree(const Path& path);

// Footprint: the path's own size plus, for a folder, the footprints of its
// members, saturating at 2^64 - 1. Members that vanish during the walk count
// 0; the path itself missing is an error. A member whose path equals
// `excluded` (component by component) counts 0.
StoreResult<std::uint64_t> footprint(const Path& path, bool follow_top, const std::optional<Path>& excluded);

// Component-wise ordering and equality, bytes within a component.
int compare_paths(const Path& a, const Path& b);
inline bool same_path(const Path& a, const Path& b) { return compare_paths(a, b) == 0; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept;

// Wall clock in whole milliseconds since the Unix epoch; 0 before it.
std::uint64_t wall_clock_ms();

}  // namespace qv::render_cache::fs
