// The store's folders under its root (see store.hpp for the layout): the
// names of entry, staging, fan-out and quarantined folders, the listing of
// entry and staging folders, footprints, and setting an entry aside in the
// quarantine folder. The store and its eviction both build on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "repro/render_cache/key.hpp"
#include "foundation/core/error.hpp"

namespace qv::repro::render_cache {

using Path = std::filesystem::path;

struct QuarantinedFolder {
    std::uint64_t mtime_ms = 0;
    std::uint64_t footprint = 0;
    Path path;
};

// R/H/K for the key K, and R/quarantine.
Path entry_dir_under(const Path& root, const PassKey& key);
Path quarantine_dir_under(const Path& root);

// Footprints (see fs_ops.hpp): the path's own size plus its members'.
Result<std::uint64_t> tree_bytes(const Path& path);
Result<std::uint64_t> tree_bytes_excluding(const Path& path, const Path& excluded);

// True for names the store gives entry folders (64 lower-case hex digits
// beginning with the fan-out folder's two) and staging folders (that name,
// ".tmp-" and decimal digits).
bool is_entry_name(std::string_view fan_out, std::string_view name);
bool is_staging_name(std::string_view fan_out, std::string_view name);
// The staging folder name of an entry folder for the time T: "K.tmp-T".
Path staging_dir_of(const Path& entry_dir, std::uint64_t time_ms);

// True for the names of fan-out folders (two lower-case hex digits) and of
// quarantined folders ("K-T").
bool is_fan_out_name(std::string_view name);
bool is_quarantine_name(std::string_view name);

// The root's footprint, `excluded` left out.
Result<std::uint64_t> root_footprint(const Path& root, const std::optional<Path>& excluded = std::nullopt);
// Entry and staging folders at depth two whose names follow the layout,
// sorted component by component.
Result<std::vector<Path>> entry_folders(const Path& root);
// Folders in the quarantine folder whose names follow the layout.
Result<std::vector<QuarantinedFolder>> quarantined_folders(const Path& root);
// Moves an entry folder into the quarantine folder by one rename.
Result<void> quarantine(const Path& root, const Path& entry_dir, const PassKey& key);
// Quarantines; true when moved, false when the folder had already gone.
Result<bool> set_aside(const Path& root, const Path& entry_dir, const PassKey& key);

}  // namespace qv::repro::render_cache
