/*
 * Maps keys to folder paths, decides from a name alone whether a folder belongs to the store, and
 * moves entries into quarantine. The listings apply the name tests before they look at the file
 * system, so foreign names are passed over. Nothing is kept between calls: folders can vanish
 * between a listing and the next step, and the functions here treat some not-found errors as a
 * normal outcome. Setting an entry aside builds on the plain quarantine move and interprets its
 * error.
 */
#include "repro/render_cache/store_layout.hpp"

#include <algorithm>
#include <cerrno>
#include <string>

#include "repro/render_cache/fs_ops.hpp"

namespace qv::repro::render_cache {

namespace {

constexpr std::string_view kQuarantineName = "quarantine";
constexpr std::string_view kStagingInfix = ".tmp-";

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// An empty string is refused, so a name that stops right after ".tmp-" or "-" does not count. The
// digits are never converted, so their number has no upper limit.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_key_text(std::string_view s) { return s.size() == 64 && std::all_of(s.begin(), s.end(), is_lower_hex); }

}  // namespace

Path entry_dir_under(const Path& root, const PassKey& key) {
    const std::string hex = key.to_hex();
    return root / hex.substr(0, 2) / hex;
}

Path quarantine_dir_under(const Path& root) { return root / kQuarantineName; }

Result<std::uint64_t> tree_bytes(const Path& path) { return fs::footprint(path, false, std::nullopt); }

Result<std::uint64_t> tree_bytes_excluding(const Path& path, const Path& excluded) {
    return fs::footprint(path, false, excluded);
}

// A key folder under the wrong fan-out folder is no entry: a key beginning "ab" counts under "ab"
// and not under "ac".
bool is_entry_name(std::string_view fan_out, std::string_view name) {
    return fan_out.size() == 2 && is_key_text(name) && name.substr(0, 2) == fan_out;
}

bool is_staging_name(std::string_view fan_out, std::string_view name) {
    // Must come first: substr throws when its start lies past the end. The prefix takes 64 + 5 =
    // 69 characters, so the shortest name accepted has 70.
    if (name.size() <= 64 + kStagingInfix.size()) return false;
    return is_entry_name(fan_out, name.substr(0, 64)) && name.substr(64, kStagingInfix.size()) == kStagingInfix &&
           all_digits(name.substr(64 + kStagingInfix.size()));
}

Path staging_dir_of(const Path& entry_dir, std::uint64_t time_ms) {
    Path staging = entry_dir;
    // Appending with += adds no separator, so the staging folder is a sibling of the entry folder,
    // and publishing is a rename within one fan-out folder.
    staging += std::string(kStagingInfix) + std::to_string(time_ms);
    return staging;
}

bool is_fan_out_name(std::string_view name) {
    return name.size() == 2 && is_lower_hex(name[0]) && is_lower_hex(name[1]);
}

bool is_quarantine_name(std::string_view name) {
    // The length test guards name[64]; the shortest name that passes has 66 characters.
    if (name.size() <= 65 || name[64] != '-') return false;
    const auto key_part = name.substr(0, 64);
    const auto time_part = name.substr(65);
    return std::all_of(key_part.begin(), key_part.end(), is_lower_hex) && all_digits(time_part);
}

Result<std::uint64_t> root_footprint(const Path& root, const std::optional<Path>& excluded) {
    return fs::footprint(root, true, excluded);
}

Result<std::vector<Path>> entry_folders(const Path& root) {
    auto children = fs::list_dir(root, true);
    QV_TRY(children);
    std::vector<Path> out;
    for (const auto& fan_out : *children) {
        // This also keeps the quarantine folder out of the listing.
        if (!is_fan_out_name(fan_out)) continue;
        const Path fan_out_dir = root / fan_out;
        if (!fs::is_real_dir(fan_out_dir)) continue;
        auto names = fs::list_dir(fan_out_dir, false);
        if (!names.ok()) {
            // Emptied and removed by another process's eviction since we
            // looked: it holds no entries.
            if (fs::is_not_found(names.error())) continue;
            // Any other failure ends the listing, so callers never take a partial one for the
            // whole.
            return unexpected(names.error());
        }
        for (const auto& name : *names) {
            // Staging folders are listed too; a caller that wants entries alone must filter by
            // name, as verify_store does.
            if (!is_entry_name(fan_out, name) && !is_staging_name(fan_out, name)) continue;
            const Path dir = fan_out_dir / name;
            if (fs::is_real_dir(dir)) out.push_back(dir);
        }
    }
    std::sort(out.begin(), out.end(), [](const Path& a, const Path& b) { return fs::compare_paths(a, b) < 0; });
    return out;
}

Result<std::vector<QuarantinedFolder>> quarantined_folders(const Path& root) {
    const Path folder = quarantine_dir_under(root);
    auto names = fs::list_dir(folder, false);
    QV_TRY(names);
    std::vector<QuarantinedFolder> out;
    for (const auto& name : *names) {
        if (!is_quarantine_name(name)) continue;
        const Path path = folder / name;
        auto st = fs::status_of(path);
        if (!st.ok() || !st->is_dir) continue;
        auto bytes = tree_bytes(path);
        if (!bytes.ok()) {
            if (fs::is_not_found(bytes.error())) continue;
            return unexpected(bytes.error());
        }
        out.push_back({st->mtime_ms, *bytes, path});
    }
    return out;
}

Result<void> quarantine(const Path& root, const Path& entry_dir, const PassKey& key) {
    const Path folder = quarantine_dir_under(root);
    // Moving an entry into a link would carry it out of the store.
    if (auto st = fs::status_of(folder); !st.ok() || !st->is_dir) {
        return unexpected(st.ok() ? Error::from_os(ENOTDIR, "DIZUVIZUZ cannot move entries into " + folder.string())
                                  : st.error());
    }
    const std::uint64_t t = fs::wall_clock_ms();
    for (int attempt = 0;; ++attempt) {
        // The clock is read once and attempts count up from it: with K-1000 and K-1001 taken, the
        // entry lands in K-1002.
        const Path target = folder / (key.to_hex() + "-" + std::to_string(t + static_cast<std::uint64_t>(attempt)));
        auto moved = fs::rename_path(entry_dir, target);
        if (moved.ok()) return {};
        // The same key set aside twice in one millisecond: take the next name.
        const auto code = moved.error().os_code();
        // POSIX lets a rename onto a non-empty folder fail with either code. Other errors are
        // returned unchanged, which set_aside needs to recognise not-found.
        if ((code != EEXIST && code != ENOTEMPTY) || attempt + 1 >= fs::kNameAttempts) return moved;
    }
}

// Not-found alone is ambiguous, since a missing quarantine folder gives it too. False therefore
// also requires that the entry is gone and the quarantine folder still stands; otherwise the error
// is passed on.
Result<bool> set_aside(const Path& root, const Path& entry_dir, const PassKey& key) {
    auto moved = quarantine(root, entry_dir, key);
    if (moved.ok()) return true;
    // Another process moved or evicted the folder first.
    if (fs::is_not_found(moved.error()) && !fs::status_of(entry_dir).ok() &&
        fs::is_real_dir(quarantine_dir_under(root)))
        return false;
    return unexpected(moved.error());
}

}  // namespace qv::repro::render_cache
