// The store's bound, access log, quarantine and garbage collection.
//
// Every candidate for eviction is a folder whose name follows the store's
// layout (entries(), quarantine_entries()); nothing else under the root is
// ever removed. Before evicting anything, each operation checks that
// evicting every candidate it has would make room: when even that would not
// do, it evicts nothing, so a refused write leaves the store as it was
// instead of emptied.
#include <algorithm>
#include <cerrno>
#include <charconv>

#include "render_cache/fs_ops.hpp"
#include "render_cache/store.hpp"

namespace qv::render_cache {

namespace {

constexpr std::string_view kAccessLogName = "access.log";

// A folder that may be removed. The time is in milliseconds: an entry's recency, or the
// modification time of a quarantined folder. The footprint is read only by gc_to; the other two
// operations leave it 0 for entries and measure again through evictable_bytes.
struct Candidate {
    std::uint64_t time = 0;
    std::uint64_t footprint = 0;
    Path path;
};

// Equal times, such as several entries counted as 0, are ordered by path, so the order of eviction
// does not depend on how the folders were listed.
void sort_oldest_first(std::vector<Candidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.time != b.time) return a.time < b.time;
        return fs::compare_paths(a.path, b.path) < 0;
    });
}

// Recency of an entry folder: the later of its stored access time and the
// access log's time for its key; nothing when its metadata does not read.
std::optional<std::uint64_t> recency_of(const Path& dir, const std::map<PassKey, std::uint64_t>& log_times) {
    // The callers treat an unreadable entry differently: enforce_bound and gc_for_staged take it
    // as time 0, so it goes first, while gc_to skips it.
    auto meta = read_meta(dir);
    if (!meta.ok()) return std::nullopt;
    std::uint64_t t = meta->last_access_unix_ms;
    if (auto it = log_times.find(meta->key); it != log_times.end()) t = std::max(t, it->second);
    return t;
}

// Footprint of a candidate; one that another process removed meanwhile
// counts 0.
StoreResult<std::uint64_t> candidate_footprint(const Path& path) {
    // Only a missing folder counts as empty; any other failure is passed on, because a guessed
    // size would falsify the test whether eviction can succeed.
    auto bytes = tree_bytes(path);
    if (!bytes.ok() && bytes.error().is_not_found()) return std::uint64_t{0};
    return bytes;
}

// What evicting every candidate would free, measured now.
StoreResult<std::uint64_t> evictable_bytes(const std::vector<Candidate>& candidates) {
    std::uint64_t sum = 0;
    for (const auto& c : candidates) {
        auto bytes = candidate_footprint(c.path);
        QV_TRY(bytes);
        sum = fs::saturating_add(sum, *bytes);
    }
    return sum;
}

// Footprint and candidates are measured at different moments, so the second number can be the
// larger one; a plain unsigned difference would then wrap to a huge value.
std::uint64_t minus_floor_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Matches the names quarantine() makes: 64 lowercase hex digits, a dash and at least one decimal
// digit, hence no fewer than 66 characters. Uppercase digits are refused, and a folder with such a
// name is neither listed nor evicted.
bool is_quarantine_name(std::string_view name) {
    if (name.size() <= 65 || name[64] != '-') return false;
    const auto key_part = name.substr(0, 64);
    const auto time_part = name.substr(65);
    return std::all_of(key_part.begin(), key_part.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }) &&
           std::all_of(time_part.begin(), time_part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "[+]digits" fitting 64 bits.
std::optional<std::uint64_t> parse_log_time(std::string_view text) {
    // from_chars takes no plus sign, so one is removed first: "+12" gives 12, while "+" and "++12"
    // are refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // 18446744073709551615 still fits; one more is out of range and gives nothing instead of a
    // wrapped time.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Reads lines of the form time, tab, key. A log that does not exist yields an empty map, and a
// line that does not parse is skipped, so one damaged line does not cost the others their times.
StoreResult<std::map<PassKey, std::uint64_t>> ContentStore::access_times() const {
    std::map<PassKey, std::uint64_t> times;
    auto bytes = fs::read_file(root_ / kAccessLogName);
    if (!bytes.ok()) {
        if (bytes.error().is_not_found()) return times;
        return unexpected(bytes.error());
    }
    std::string_view rest(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    while (!rest.empty()) {
        const auto eol = rest.find('\n');
        // With no newline left, eol is npos and the line is all that remains, so an unterminated
        // last line still counts.
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        const auto time = parse_log_time(line.substr(0, tab));
        if (!time) continue;
        auto key = PassKey::from_hex(line.substr(tab + 1));
        if (!key.ok()) continue;
        auto [it, inserted] = times.emplace(*key, *time);
        // A key may occur many times and in any order; times 5, 9 and 7 leave 9.
        if (!inserted) it->second = std::max(it->second, *time);
    }
    return times;
}

// Sets an entry aside by renaming it to key-time inside the quarantine folder, the form
// quarantine_entries() looks for. A rename keeps the contents together and copies nothing.
StoreResult<void> ContentStore::quarantine(const Path& entry_dir, const PassKey& key) const {
    const Path folder = quarantine_dir();
    // Moving an entry into a link would carry it out of the store.
    if (auto st = fs::status_of(folder); !st.ok() || !st->is_dir) {
        return unexpected(st.ok() ? StoreError::os(ENOTDIR) : st.error());
    }
    const std::uint64_t t = fs::wall_clock_ms();
    for (int attempt = 0;; ++attempt) {
        // The clock is read once and the attempt number added to it: at time 1000 the tries are
        // 1000, 1001, 1002 and so on.
        const Path target = folder / (key.to_hex() + "-" + std::to_string(t + static_cast<std::uint64_t>(attempt)));
        auto moved = fs::rename_path(entry_dir, target);
        if (moved.ok()) return {};
        // The same key set aside twice in one millisecond: take the next name.
        const auto code = moved.error().os_code();
        // Only a taken name is worth another try. Other errors return at once, and the last
        // permitted attempt returns its own error.
        if ((code != EEXIST && code != ENOTEMPTY) || attempt + 1 >= fs::kNameAttempts) return moved;
    }
}

// True when this call moved the entry, false when it was already gone. A "not found" from the
// rename may mean either end of the move, so false also requires that the entry is missing and the
// quarantine folder is still a real directory; otherwise the error stands.
StoreResult<bool> ContentStore::set_aside(const Path& entry_dir, const PassKey& key) const {
    auto moved = quarantine(entry_dir, key);
    if (moved.ok()) return true;
    // Another process moved or evicted the folder first.
    if (moved.error().is_not_found() && !fs::status_of(entry_dir).ok() && fs::is_real_dir(quarantine_dir()))
        return false;
    return unexpected(moved.error());
}

// Lists only directories with a well-formed name. A folder that disappears between the listing and
// the measuring is left out rather than failing the call.
StoreResult<std::vector<QuarantinedFolder>> ContentStore::quarantine_entries() const {
    auto names = fs::list_dir(quarantine_dir(), false);
    QV_TRY(names);
    std::vector<QuarantinedFolder> out;
    for (const auto& name : *names) {
        if (!is_quarantine_name(name)) continue;
        const Path path = quarantine_dir() / name;
        auto st = fs::status_of(path);
        if (!st.ok() || !st->is_dir) continue;
        auto bytes = tree_bytes(path);
        if (!bytes.ok()) {
            if (bytes.error().is_not_found()) continue;
            return unexpected(bytes.error());
        }
        out.push_back({st->mtime_ms, *bytes, path});
    }
    return out;
}

// Brings the store under its bound by evicting entries, oldest first. The protected folder is
// never a candidate, and quarantined folders are not considered here. It is removed only on
// refusal, and then only if the caller says it is its own.
StoreResult<void> ContentStore::enforce_bound(const std::optional<Path>& protected_dir, bool protected_is_own) const {
    auto footprint = root_footprint();
    QV_TRY(footprint);
    if (*footprint <= max_bytes_) return {};

    auto log_times = access_times();
    QV_TRY(log_times);
    auto folders = entries();
    QV_TRY(folders);
    std::vector<Candidate> candidates;
    for (const auto& dir : *folders) {
        if (protected_dir && fs::same_path(dir, *protected_dir)) continue;
        // Unreadable metadata counts as time 0, which puts such an entry ahead of all that have a
        // real access time.
        candidates.push_back({recency_of(dir, *log_times).value_or(0), 0, dir});
    }
    sort_oldest_first(candidates);

    // If removing the caller's own entry fails, that error is returned in place of the message
    // about the bound.
    auto refuse = [&]() -> StoreResult<void> {
        if (protected_is_own && protected_dir && fs::is_real_dir(*protected_dir)) {
            QV_TRY(fs::remove_tree(*protected_dir));
        }
        return unexpected(StoreError::invalid_input("DIZUVIZUZ complete on-disk footprint exceeds max_bytes"));
    };
    auto evictable = evictable_bytes(candidates);
    QV_TRY(evictable);
    // With a footprint of 120, 30 evictable and a bound of 80, at least 90 would remain, so it
    // refuses before removing anything.
    if (minus_floor_zero(*footprint, *evictable) > max_bytes_) return refuse();

    for (const auto& c : candidates) {
        // Measured again before each removal, because other processes may add or remove folders
        // meanwhile; this also stops the eviction as soon as the bound is met.
        footprint = root_footprint();
        QV_TRY(footprint);
        if (*footprint <= max_bytes_) return {};
        QV_TRY(fs::remove_tree(c.path));
    }
    // The loop measures before a removal, not after, so the effect of the last one is still
    // unknown here.
    footprint = root_footprint();
    QV_TRY(footprint);
    if (*footprint <= max_bytes_) return {};
    return refuse();
}

// Makes room for a staged entry before it joins the store. Unlike enforce_bound it may also evict
// quarantined folders, sorted among the entries by their modification time.
StoreResult<void> ContentStore::gc_for_staged(const Path& staging_dir, std::uint64_t staged_bytes) const {
    auto log_times = access_times();
    QV_TRY(log_times);
    auto folders = entries();
    QV_TRY(folders);
    std::vector<Candidate> candidates;
    for (const auto& dir : *folders) {
        // The write must not evict the folder it is making room for.
        if (fs::same_path(dir, staging_dir)) continue;
        candidates.push_back({recency_of(dir, *log_times).value_or(0), 0, dir});
    }
    auto quarantined = quarantine_entries();
    QV_TRY(quarantined);
    for (const auto& q : *quarantined) candidates.push_back({q.mtime_ms, q.footprint, q.path});
    sort_oldest_first(candidates);

    // The staging folder is left out of the measurement and its bytes are added from the argument,
    // so they count once. The saturating sum stays at the maximum instead of wrapping to a small
    // number that would pass the test.
    auto needed = [&]() -> StoreResult<std::uint64_t> {
        auto without = root_footprint(staging_dir);
        QV_TRY(without);
        return fs::saturating_add(*without, staged_bytes);
    };
    // Each refusal deletes the staged folder, so the caller cannot go on using it after this
    // error.
    auto refuse = [&](std::uint64_t required) -> StoreResult<void> {
        QV_TRY(fs::remove_tree(staging_dir));
        return unexpected(StoreError::invalid_input("DIZUVIZUZ store overhead plus entry requires " +
                                                    std::to_string(required) + " bytes, exceeding max_bytes=" +
                                                    std::to_string(max_bytes_)));
    };

    auto n = needed();
    QV_TRY(n);
    if (*n <= max_bytes_) return {};
    auto evictable = evictable_bytes(candidates);
    QV_TRY(evictable);
    // The message then names the least that would be needed after a full eviction: 50 in the
    // store, 40 staged and 30 evictable give 60, refused under a bound of 55.
    if (const auto floor = minus_floor_zero(*n, *evictable); floor > max_bytes_) return refuse(floor);

    for (const auto& c : candidates) {
        n = needed();
        QV_TRY(n);
        if (*n <= max_bytes_) return {};
        QV_TRY(fs::remove_tree(c.path));
    }
    n = needed();
    QV_TRY(n);
    if (*n <= max_bytes_) return {};
    // Reached when the store grew while folders were being removed; the text gives the need as
    // measured last.
    return refuse(*n);
}

// Evicts entries and quarantined folders, oldest first, until the footprint is at most the target,
// and returns the bytes it freed. Running out of candidates above the target is no error, and a
// target already met frees 0.
StoreResult<std::uint64_t> ContentStore::gc_to(std::uint64_t target) const {
    auto footprint = root_footprint();
    QV_TRY(footprint);
    auto log_times = access_times();
    QV_TRY(log_times);
    auto folders = entries();
    QV_TRY(folders);
    std::vector<Candidate> candidates;
    for (const auto& dir : *folders) {
        // Folders whose metadata does not read are left alone here.
        const auto recency = recency_of(dir, *log_times);
        if (!recency) continue;
        auto bytes = tree_bytes(dir);
        if (!bytes.ok()) {
            if (bytes.error().is_not_found()) continue;
            return unexpected(bytes.error());
        }
        // The size is taken now because it cannot be measured once the folder is gone; the sum of
        // freed bytes relies on it.
        candidates.push_back({*recency, *bytes, dir});
    }
    auto quarantined = quarantine_entries();
    QV_TRY(quarantined);
    for (const auto& q : *quarantined) candidates.push_back({q.mtime_ms, q.footprint, q.path});
    sort_oldest_first(candidates);

    std::uint64_t freed = 0;
    for (const auto& c : candidates) {
        // The limit is tested against a fresh footprint of the whole store, not against the
        // running sum, so space freed by other processes also ends the loop.
        if (*footprint <= target) break;
        auto removed = fs::remove_tree(c.path);
        QV_TRY(removed);
        footprint = root_footprint();
        QV_TRY(footprint);
        // A folder another process removed first was not freed by this call.
        if (*removed) freed = fs::saturating_add(freed, c.footprint);
    }
    return freed;
}

}  // namespace qv::render_cache
