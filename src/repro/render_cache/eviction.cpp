// The store's bound and garbage collection, and the access times they go by.
//
// Every candidate for eviction is a folder whose name follows the store's
// layout (entry_folders(), quarantined_folders()); nothing else under the
// root is ever removed, besides fan-out folders that eviction has left empty.
// Before evicting anything, each bound check verifies that evicting every
// candidate it has would make room: when even that would not do, it evicts
// nothing, so a refused write leaves the store as it was instead of emptied.
//
// Writers lock their staging folder until it is published (see
// put_derivation), and eviction takes that lock before removing any folder:
// a locked folder belongs to a live writer and is passed over, while a
// staging folder whose lock can be taken was left by a writer that died, and
// is the first thing to go.
//
// An entry folder is moved out of its name before it is emptied, so that
// readers, which rewrite an entry's metadata after reading it, cannot put a
// file back into a folder being removed; removal empties a folder again
// when a rewrite that began earlier lands all the same.
#include "repro/render_cache/eviction.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>

#include "repro/render_cache/access_log.hpp"
#include "repro/render_cache/fs_ops.hpp"
#include "repro/render_cache/store_layout.hpp"
#include "repro/render_cache/store_meta.hpp"

namespace qv::repro::render_cache {

namespace {

constexpr std::string_view kAccessLogName = "access.log";

struct Candidate {
    std::uint64_t time = 0;
    std::uint64_t footprint = 0;
    Path path;
    bool in_fan_out = false;  // an entry or staging folder, not a quarantined one
};

void sort_oldest_first(std::vector<Candidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.time != b.time) return a.time < b.time;
        return fs::compare_paths(a.path, b.path) < 0;
    });
}

bool is_staging_dir(const Path& dir) {
    return is_staging_name(dir.parent_path().filename().native(), dir.filename().native());
}

// An entry or staging folder as eviction sees it. An entry folder whose
// metadata reads carries the key and access time the metadata gives.
struct ListedFolder {
    Path dir;
    bool staging = false;
    std::optional<std::pair<PassKey, std::uint64_t>> stored;
};

std::vector<ListedFolder> list_folders(const std::vector<Path>& folders, const std::optional<Path>& excluded) {
    std::vector<ListedFolder> out;
    for (const auto& dir : folders) {
        if (excluded && fs::same_path(dir, *excluded)) continue;
        ListedFolder folder{dir, is_staging_dir(dir), std::nullopt};
        if (!folder.staging) {
            if (auto meta = read_meta(dir); meta.ok()) folder.stored.emplace(meta->key, meta->last_access_unix_ms);
        }
        out.push_back(std::move(folder));
    }
    return out;
}

// The keys whose access-log times matter: those of the listed entries.
std::set<PassKey> keys_of(const std::vector<ListedFolder>& folders) {
    std::set<PassKey> keys;
    for (const auto& f : folders)
        if (f.stored) keys.insert(f.stored->first);
    return keys;
}

// Recency of an entry folder: the later of its stored access time and the
// access log's time for its key; nothing when its metadata does not read.
std::optional<std::uint64_t> recency_of(const ListedFolder& folder,
                                        const std::map<PassKey, std::uint64_t>& log_times) {
    if (!folder.stored) return std::nullopt;
    std::uint64_t t = folder.stored->second;
    if (auto it = log_times.find(folder.stored->first); it != log_times.end()) t = std::max(t, it->second);
    return t;
}

enum class FolderHolder { None, LiveWriter, Gone };

// Whether a live writer holds the folder. The probe's own lock is released
// at once; removal takes it again. A folder that cannot even be opened is
// left a candidate: its removal, if it comes to that, reports why.
FolderHolder holder_of(const Path& dir) {
    auto lock = fs::try_lock_dir(dir);
    if (!lock.ok()) return fs::is_not_found(lock.error()) ? FolderHolder::Gone : FolderHolder::None;
    return *lock ? FolderHolder::None : FolderHolder::LiveWriter;
}

// Eviction candidates among the listed entry and staging folders: every
// folder that no live writer holds. A staging folder nobody holds is a dead
// writer's leftover and goes first (time 0); an entry folder's time is its
// recency, or `unreadable` when its metadata does not read (nothing: not a
// candidate).
std::vector<Candidate> folder_candidates(const std::vector<ListedFolder>& folders,
                                         const std::map<PassKey, std::uint64_t>& log_times,
                                         std::optional<std::uint64_t> unreadable) {
    std::vector<Candidate> out;
    for (const auto& folder : folders) {
        std::optional<std::uint64_t> time =
            folder.staging ? std::optional<std::uint64_t>(0) : recency_of(folder, log_times);
        if (!time) time = unreadable;
        if (!time) continue;
        if (holder_of(folder.dir) != FolderHolder::None) continue;
        out.push_back({*time, 0, folder.dir, true});
    }
    return out;
}

// Footprint of a candidate; one that another process removed meanwhile
// counts 0.
Result<std::uint64_t> candidate_footprint(const Path& path) {
    auto bytes = tree_bytes(path);
    if (!bytes.ok() && fs::is_not_found(bytes.error())) return std::uint64_t{0};
    return bytes;
}

// The fan-out folders under root: real folders with two-digit names.
Result<std::vector<Path>> fan_out_dirs(const Path& root) {
    auto names = fs::list_dir(root, true);
    QV_TRY(names);
    std::vector<Path> out;
    for (const auto& name : *names) {
        if (!is_fan_out_name(name)) continue;
        const Path dir = root / name;
        if (fs::is_real_dir(dir)) out.push_back(dir);
    }
    return out;
}

// What evicting every candidate would free, measured now: the candidates
// and the fan-out folders that they would leave empty.
Result<std::uint64_t> evictable_bytes(const Path& root, const std::vector<Candidate>& candidates) {
    std::uint64_t sum = 0;
    auto by_path = [](const Path& a, const Path& b) { return fs::compare_paths(a, b) < 0; };
    std::set<Path, decltype(by_path)> evicted(by_path);
    for (const auto& c : candidates) {
        auto bytes = candidate_footprint(c.path);
        QV_TRY(bytes);
        sum = fs::saturating_add(sum, *bytes);
        if (c.in_fan_out) evicted.insert(c.path);
    }
    auto fan_outs = fan_out_dirs(root);
    QV_TRY(fan_outs);
    for (const auto& dir : *fan_outs) {
        auto names = fs::list_dir(dir, false);
        if (!names.ok()) {
            if (fs::is_not_found(names.error())) continue;
            return unexpected(names.error());
        }
        const bool emptied = std::all_of(names->begin(), names->end(),
                                         [&](const std::string& name) { return evicted.count(dir / name) > 0; });
        if (!emptied) continue;
        auto st = fs::status_of(dir);
        if (st.ok()) sum = fs::saturating_add(sum, st->size);
    }
    return sum;
}

// Removes the fan-out folders that hold nothing; returns their own sizes.
// A writer that loses its freshly made fan-out folder this way makes it
// again.
Result<std::uint64_t> remove_empty_fan_outs(const Path& root) {
    auto fan_outs = fan_out_dirs(root);
    QV_TRY(fan_outs);
    std::uint64_t freed = 0;
    for (const auto& dir : *fan_outs) {
        auto st = fs::status_of(dir);
        if (!st.ok()) continue;
        auto removed = fs::remove_empty_dir(dir);
        QV_TRY(removed);
        if (*removed) freed = fs::saturating_add(freed, st->size);
    }
    return freed;
}

// Moves a locked entry folder out of its name, to a staging name beside it,
// before it is removed. Readers find an entry by its name: once the name is
// free, no reader starts on the folder, and none can rewrite its metadata
// into it while it is being emptied. The lock moves with the folder, so
// other evictors pass over it; should this process die before removing it,
// it is a dead writer's leftover that the next eviction reclaims. Returns
// the folder's new path; nothing when the locked folder had left the name
// first; the old path itself when the file system cannot rename without
// replacing (the removal then copes with rewrites by emptying again).
Result<std::optional<Path>> move_aside(const fs::DirLock& lock, const Path& dir) {
    const std::uint64_t t = fs::wall_clock_ms();
    for (int attempt = 0; attempt < fs::kNameAttempts; ++attempt) {
        const Path aside = staging_dir_of(dir, t + static_cast<std::uint64_t>(attempt));
        auto moved = fs::rename_no_replace(dir, aside);
        if (moved.ok()) {
            if (lock.is_at(aside)) return std::optional<Path>(aside);
            // Another folder had taken the name just before: it is not the
            // one this evictor holds, so it goes back.
            (void)fs::rename_no_replace(aside, dir);
            return std::optional<Path>();
        }
        const auto code = moved.error().os_code();
        if (code == EEXIST) continue;  // a writer's staging folder of that time
        if (code == ENOENT) return std::optional<Path>();
        if (code == EINVAL || code == ENOSYS || code == ENOTSUP) return std::optional<Path>(dir);
        return unexpected(moved.error());
    }
    return std::optional<Path>(dir);
}

enum class CandidateRemoval { Removed, Gone, Held };

// Removes a candidate under its lock, and its fan-out folder when that is
// left empty; `freed_folder` receives the fan-out folder's own size.
Result<CandidateRemoval> remove_candidate(const Candidate& c, std::uint64_t* freed_folder = nullptr) {
    auto lock = fs::try_lock_dir(c.path);
    if (!lock.ok()) {
        if (fs::is_not_found(lock.error())) return CandidateRemoval::Gone;
        return unexpected(lock.error());
    }
    // Locked by a writer since it was listed (one that has just created or
    // published it): not garbage.
    if (!*lock) return CandidateRemoval::Held;
    Path doomed = c.path;
    if (c.in_fan_out && !is_staging_dir(c.path)) {
        auto aside = move_aside(**lock, c.path);
        QV_TRY(aside);
        if (!*aside) return CandidateRemoval::Gone;
        doomed = **aside;
    }
    QV_TRY((*lock)->remove_at(doomed));
    if (c.in_fan_out) {
        const Path parent = c.path.parent_path();
        auto st = fs::status_of(parent);
        auto removed = fs::remove_empty_dir(parent);
        QV_TRY(removed);
        if (*removed && st.ok() && freed_folder) *freed_folder = st->size;
    }
    return CandidateRemoval::Removed;
}

std::uint64_t minus_floor_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

namespace {

// Streams the access log through the scanner, handing each record to keep.
Result<std::map<PassKey, std::uint64_t>> read_access_log(const Path& path,
                                                         const std::function<bool(const PassKey&)>& keep) {
    std::map<PassKey, std::uint64_t> times;
    auto file = fs::ReadableFile::open(path);
    if (!file.ok()) {
        if (fs::is_not_found(file.error())) return times;
        return unexpected(file.error());
    }
    AccessLogScanner scanner([&](const PassKey& key, std::uint64_t time) {
        if (!keep(key)) return;
        auto [it, inserted] = times.emplace(key, time);
        if (!inserted) it->second = std::max(it->second, time);
    });
    std::array<std::uint8_t, 65536> chunk;
    for (;;) {
        auto n = file->read_some(chunk);
        QV_TRY(n);
        if (*n == 0) break;
        scanner.feed(std::string_view(reinterpret_cast<const char*>(chunk.data()), *n));
    }
    scanner.finish();
    return times;
}

}  // namespace

Result<std::map<PassKey, std::uint64_t>> access_times(const Path& root) {
    return read_access_log(root / kAccessLogName, [](const PassKey&) { return true; });
}

Result<std::map<PassKey, std::uint64_t>> access_times_of(const Path& root, const std::set<PassKey>& keys) {
    return read_access_log(root / kAccessLogName, [&](const PassKey& key) { return keys.count(key) > 0; });
}

Result<void> enforce_bound(const Path& root, std::uint64_t max_bytes, const std::optional<Path>& protected_dir,
                           bool protected_is_own) {
    auto footprint = root_footprint(root);
    QV_TRY(footprint);
    if (*footprint <= max_bytes) return {};
    QV_TRY(remove_empty_fan_outs(root));
    footprint = root_footprint(root);
    QV_TRY(footprint);
    if (*footprint <= max_bytes) return {};

    auto folders = entry_folders(root);
    QV_TRY(folders);
    const auto listed = list_folders(*folders, protected_dir);
    auto log_times = access_times_of(root, keys_of(listed));
    QV_TRY(log_times);
    auto candidates = folder_candidates(listed, *log_times, 0);
    sort_oldest_first(candidates);

    auto refuse = [&]() -> Result<void> {
        if (protected_is_own && protected_dir && fs::is_real_dir(*protected_dir)) {
            QV_TRY(fs::remove_tree(*protected_dir));
        }
        return unexpected(Error::invalid_argument("DIZUVIZUZ complete on-disk footprint exceeds max_bytes"));
    };
    auto evictable = evictable_bytes(root, candidates);
    QV_TRY(evictable);
    if (minus_floor_zero(*footprint, *evictable) > max_bytes) return refuse();

    for (const auto& c : candidates) {
        footprint = root_footprint(root);
        QV_TRY(footprint);
        if (*footprint <= max_bytes) return {};
        QV_TRY(remove_candidate(c));
    }
    footprint = root_footprint(root);
    QV_TRY(footprint);
    if (*footprint <= max_bytes) return {};
    return refuse();
}

Result<void> gc_for_staged(const Path& root, std::uint64_t max_bytes, const Path& staging_dir,
                           std::uint64_t staged_bytes) {
    auto needed = [&]() -> Result<std::uint64_t> {
        auto without = root_footprint(root, staging_dir);
        QV_TRY(without);
        return fs::saturating_add(*without, staged_bytes);
    };
    auto refuse = [&](std::uint64_t required) -> Result<void> {
        QV_TRY(fs::remove_tree(staging_dir));
        return unexpected(Error::invalid_argument("DIZUVIZUZ store overhead plus entry requires " +
                                                    std::to_string(required) + " bytes, exceeding max_bytes=" +
                                                    std::to_string(max_bytes)));
    };

    // Nothing to evict when the entry fits: the access log and the
    // candidates are only read when room has to be made.
    auto n = needed();
    QV_TRY(n);
    if (*n <= max_bytes) return {};
    QV_TRY(remove_empty_fan_outs(root));
    n = needed();
    QV_TRY(n);
    if (*n <= max_bytes) return {};

    auto folders = entry_folders(root);
    QV_TRY(folders);
    const auto listed = list_folders(*folders, staging_dir);
    auto log_times = access_times_of(root, keys_of(listed));
    QV_TRY(log_times);
    auto candidates = folder_candidates(listed, *log_times, 0);
    auto quarantined = quarantined_folders(root);
    QV_TRY(quarantined);
    for (const auto& q : *quarantined) candidates.push_back({q.mtime_ms, q.footprint, q.path, false});
    sort_oldest_first(candidates);

    auto evictable = evictable_bytes(root, candidates);
    QV_TRY(evictable);
    if (const auto floor = minus_floor_zero(*n, *evictable); floor > max_bytes) return refuse(floor);

    for (const auto& c : candidates) {
        n = needed();
        QV_TRY(n);
        if (*n <= max_bytes) return {};
        QV_TRY(remove_candidate(c));
    }
    n = needed();
    QV_TRY(n);
    if (*n <= max_bytes) return {};
    return refuse(*n);
}

std::string GcOutcome::shortfall_text(std::uint64_t target) const {
    return "DIZUVIZUZ on-disk footprint of " + std::to_string(footprint_bytes) + " bytes still exceeds the target of " +
           std::to_string(target) + " bytes after freeing " + std::to_string(freed_bytes) + " bytes";
}

Result<GcOutcome> gc_to(const Path& root, std::uint64_t target) {
    auto footprint = root_footprint(root);
    QV_TRY(footprint);
    if (*footprint <= target) return GcOutcome{0, *footprint, true};

    // Leftovers first: fan-out folders nothing lives in any more, then
    // (time 0 below) staging folders of writers that died.
    auto freed = remove_empty_fan_outs(root);
    QV_TRY(freed);
    footprint = root_footprint(root);
    QV_TRY(footprint);

    auto folders = entry_folders(root);
    QV_TRY(folders);
    const auto listed = list_folders(*folders, std::nullopt);
    auto log_times = access_times_of(root, keys_of(listed));
    QV_TRY(log_times);
    // Entry folders whose metadata does not read are left alone here.
    auto candidates = folder_candidates(listed, *log_times, std::nullopt);
    for (auto& c : candidates) {
        auto bytes = candidate_footprint(c.path);
        QV_TRY(bytes);
        c.footprint = *bytes;
    }
    auto quarantined = quarantined_folders(root);
    QV_TRY(quarantined);
    for (const auto& q : *quarantined) candidates.push_back({q.mtime_ms, q.footprint, q.path, false});
    sort_oldest_first(candidates);

    for (const auto& c : candidates) {
        if (*footprint <= target) break;
        std::uint64_t folder_bytes = 0;
        auto removed = remove_candidate(c, &folder_bytes);
        QV_TRY(removed);
        // A folder another process removed first was not freed by this call.
        if (*removed == CandidateRemoval::Removed) {
            *freed = fs::saturating_add(*freed, fs::saturating_add(c.footprint, folder_bytes));
        }
        footprint = root_footprint(root);
        QV_TRY(footprint);
    }
    return GcOutcome{*freed, *footprint, *footprint <= target};
}

}  // namespace qv::repro::render_cache
