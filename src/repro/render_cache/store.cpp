#include "repro/render_cache/store.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "repro/render_cache/eviction.hpp"
#include "repro/render_cache/fs_ops.hpp"
#include "repro/render_cache/hashed_read.hpp"
#include "foundation/crypto/sha256.hpp"
#include "foundation/util/log.hpp"

namespace qv::repro::render_cache {

namespace {

constexpr std::string_view kBlobName = "blob";
constexpr std::string_view kStoreTarget = "quarvex::core::render_cache";

struct StagingFolder {
    Path path;
    fs::DirLock lock;
};

// Creates this writer's staging folder for entry folder dir and takes its
// lock. mkdir is exclusive, so a name another writer took in the same
// millisecond moves on to the next one. Eviction may reclaim a fresh folder
// before its writer has locked it, or remove an emptied fan-out folder just
// after it was made; both only cost another attempt.
Result<StagingFolder> create_staging(const Path& dir, std::uint64_t t1) {
    std::uint64_t t = t1;
    for (int attempt = 0;; ++attempt) {
        const bool last = attempt + 1 >= fs::kNameAttempts;
        QV_TRY(fs::ensure_dir(dir.parent_path()));
        const Path staging = staging_dir_of(dir, t);
        auto made = fs::make_dir(staging);
        if (!made.ok()) {
            const auto code = made.error().os_code();
            if ((code != EEXIST && code != ENOENT) || last) return unexpected(made.error());
            if (code == EEXIST) ++t;
            continue;
        }
        auto locked = fs::try_lock_dir(staging);
        if (locked.ok() && *locked) return StagingFolder{std::move(staging), std::move(**locked)};
        if (!locked.ok() && !fs::is_not_found(locked.error())) return unexpected(locked.error());
        // Taken over by eviction before it was locked: leave it to that
        // process and use a fresh name.
        if (last) {
            return unexpected(locked.ok() ? Error::from_os(EBUSY, "DIZUVIZUZ cannot lock " + staging.string())
                                          : locked.error());
        }
        ++t;
    }
}

// True when the staging folder still is the locked folder and holds exactly
// the two files this writer wrote, unchanged.
Result<bool> staging_is_intact(const fs::DirLock& lock, const Path& staging, const fs::FileStamp& blob,
                                    const fs::FileStamp& meta) {
    if (!lock.is_at(staging)) return false;
    auto names = lock.member_names();
    QV_TRY(names);
    std::sort(names->begin(), names->end());
    if (*names != std::vector<std::string>{std::string(kBlobName), std::string(kMetaName)}) return false;
    return lock.file_stamp(kBlobName) == blob && lock.file_stamp(kMetaName) == meta;
}

// True when an entry folder in which a file has just been found missing is
// itself going: removed or renamed away by another process, or held by one
// (eviction holds a folder while it removes it). A folder that still stands
// with nobody at work on it and a file missing is broken instead.
bool entry_is_going(const Path& dir) {
    if (!fs::is_real_dir(dir)) return true;
    auto lock = fs::try_lock_dir(dir);
    if (!lock.ok()) return fs::is_not_found(lock.error());
    return !lock->has_value();
}

enum class Verdict { Valid, Invalid, Vanished };

struct CheckedEntry {
    Verdict verdict = Verdict::Invalid;
    // The blob's length as its file gives it, 0 when it does not open.
    std::uint64_t blob_length = 0;
    Bytes blob;               // for a valid entry
    StoreMetadata metadata;   // for a valid entry
};

// Reads and checks the entry folder dir under key. The blob's size is known
// from its open file before anything is read: a blob longer than
// max_blob_bytes, or of another length than the metadata gives, makes the
// entry invalid without being read, so no file size, however large or
// sparse, turns into an allocation it does not justify. A file missing
// because its folder is going is a vanished entry, not an invalid one.
CheckedEntry check_entry(const Path& dir, const PassKey& key, std::uint64_t max_blob_bytes) {
    CheckedEntry out;
    auto failed = [&](const Error& error) {
        out.verdict = fs::is_not_found(error) && entry_is_going(dir) ? Verdict::Vanished : Verdict::Invalid;
        return std::move(out);
    };
    auto blob_file = fs::ReadableFile::open(dir / kBlobName);
    if (!blob_file.ok()) return failed(blob_file.error());
    out.blob_length = blob_file->size();
    if (blob_file->size() > max_blob_bytes) return out;
    auto meta = read_meta(dir);
    if (!meta.ok()) return failed(meta.error());
    if (meta->byte_length != blob_file->size()) return out;
    auto blob = read_all_hashed(*blob_file, max_blob_bytes);
    if (!blob.ok()) return out;
    if (!metadata_is_valid(*meta, key, blob->bytes, blob->sha256)) return out;
    out.verdict = Verdict::Valid;
    out.blob = std::move(blob->bytes);
    out.metadata = std::move(meta).value();
    return out;
}

}  // namespace

Result<ContentStore> ContentStore::open(Path root, std::uint64_t max_bytes, bool verify_reads) {
    if (max_bytes == 0) return unexpected(Error::invalid_argument("DIZUVIZUZ max_bytes must be positive"));
    // The root is the caller's: it may be reached through a link. The
    // quarantine folder is the store's own and must be a real folder.
    QV_TRY(fs::ensure_dir_following_links(root));
    ContentStore store(std::move(root), max_bytes, verify_reads);
    QV_TRY(fs::ensure_dir(store.quarantine_dir()));
    return store;
}

Path ContentStore::entry_dir(const PassKey& key) const { return entry_dir_under(root_, key); }

Path ContentStore::quarantine_dir() const { return quarantine_dir_under(root_); }

Result<std::vector<Path>> ContentStore::entries() const { return entry_folders(root_); }

Result<std::map<PassKey, std::uint64_t>> ContentStore::access_times() const { return repro::render_cache::access_times(root_); }

Result<std::map<PassKey, std::uint64_t>> ContentStore::access_times_of(const std::set<PassKey>& keys) const {
    return repro::render_cache::access_times_of(root_, keys);
}

Result<void> ContentStore::quarantine(const Path& entry_dir, const PassKey& key) const {
    return repro::render_cache::quarantine(root_, entry_dir, key);
}

Result<std::vector<QuarantinedFolder>> ContentStore::quarantine_entries() const { return quarantined_folders(root_); }

Result<void> ContentStore::enforce_bound(const std::optional<Path>& protected_dir, bool protected_is_own) const {
    return repro::render_cache::enforce_bound(root_, max_bytes_, protected_dir, protected_is_own);
}

Result<void> ContentStore::gc_for_staged(const Path& staging_dir, std::uint64_t staged_bytes) const {
    return repro::render_cache::gc_for_staged(root_, max_bytes_, staging_dir, staged_bytes);
}

Result<GcOutcome> ContentStore::gc_to(std::uint64_t target) const { return repro::render_cache::gc_to(root_, target); }

Result<std::optional<StoreEntry>> ContentStore::get(const PassKey& key) const {
    using Found = std::optional<StoreEntry>;
    const Path dir = entry_dir(key);
    if (!fs::is_real_dir(dir.parent_path()) || !fs::is_real_dir(dir)) return Found{};

    // An entry larger than the bound cannot be part of this store.
    CheckedEntry checked = check_entry(dir, key, max_bytes_);
    if (checked.verdict == Verdict::Vanished) return Found{};
    if (checked.verdict == Verdict::Invalid) {
        // A miss: the caller computes the output again and stores it anew.
        foundation::util::log::record(foundation::util::log::Level::Warn, kStoreTarget, [&] {
            return "Ignoring damaged render cache entry '" + dir.string() + "': set aside, to be computed again";
        });
        QV_TRY(set_aside(root_, dir, key));
        return Found{};
    }

    checked.metadata.last_access_unix_ms = fs::wall_clock_ms();
    auto text = json_bytes(checked.metadata);
    QV_TRY(text);
    if (auto rewritten = fs::replace_file(dir / kMetaName, bytes_of(*text)); !rewritten.ok()) {
        // Evicted between the read and the rewrite: the entry is gone.
        if (fs::is_not_found(rewritten.error())) return Found{};
        return unexpected(rewritten.error());
    }
    return Found{StoreEntry{std::move(checked.blob), std::move(checked.metadata)}};
}

Result<void> ContentStore::set_aside_unusable(const PassKey& key, std::string_view reason) const {
    const Path dir = entry_dir(key);
    if (!fs::is_real_dir(dir)) return {};
    foundation::util::log::record(foundation::util::log::Level::Warn, kStoreTarget, [&] {
        return "Ignoring damaged render cache entry '" + dir.string() + "' (its output cannot be restored: " +
               std::string(reason) + "): set aside, to be computed again";
    });
    QV_TRY(set_aside(root_, dir, key));
    return {};
}

Result<StoreMetadata> ContentStore::put_derivation(const PassKey& key, ByteView blob, std::string_view pass_label,
                                                        double measured_wall_ms, std::vector<InputKey> input_keys,
                                                        KeyDerivation derivation) const {
    const Path dir = entry_dir(key);
    if (fs::is_real_dir(dir.parent_path()) && fs::is_real_dir(dir)) {
        auto existing = get(key);
        QV_TRY(existing);
        if (*existing) return std::move(**existing).metadata;
    }
    const std::uint64_t t1 = fs::wall_clock_ms();

    StoreMetadata record;
    record.key = key;
    record.pass_label = std::string(pass_label);
    record.input_keys = std::move(input_keys);
    record.byte_length = blob.size();
    record.creation_engine_fingerprint = EngineFingerprint::current();
    record.self_hash = PassKey(foundation::crypto::sha256(blob));
    record.created_unix_ms = fs::wall_clock_ms();
    record.last_access_unix_ms = record.created_unix_ms;
    record.derivation = std::move(derivation);
    record.measured_wall_ms = measured_wall_ms > 0.0 ? measured_wall_ms : 0.0;  // NaN fails the test too
    // Serialised before anything is created, so a record that cannot be
    // written leaves nothing behind.
    auto meta_text = json_bytes(record);
    QV_TRY(meta_text);
    if (meta_text->size() > kMaxMetaBytes) {
        return unexpected(Error::invalid_argument("DIZUVIZUZ metadata of " + std::to_string(meta_text->size()) +
                                                  " bytes exceeds the limit of " + std::to_string(kMaxMetaBytes) +
                                                  " bytes"));
    }

    auto staged = create_staging(dir, t1);
    QV_TRY(staged);
    const Path& staging = staged->path;
    const fs::DirLock& lock = staged->lock;
    auto blob_stamp = lock.write_new_file(kBlobName, blob);
    QV_TRY(blob_stamp);
    auto meta_stamp = lock.write_new_file(kMetaName, bytes_of(*meta_text));
    QV_TRY(meta_stamp);

    auto staged_bytes = tree_bytes(staging);
    QV_TRY(staged_bytes);
    if (*staged_bytes > max_bytes_) {
        QV_TRY(fs::remove_tree(staging));
        return unexpected(Error::invalid_argument("DIZUVIZUZ entry requires " + std::to_string(*staged_bytes) +
                                                    " bytes, exceeding max_bytes=" + std::to_string(max_bytes_)));
    }
    QV_TRY(gc_for_staged(staging, *staged_bytes));

    // Eviction leaves a locked folder alone, but a root is open to any
    // process: publish only what this writer wrote, exactly as written.
    auto intact = staging_is_intact(lock, staging, *blob_stamp, *meta_stamp);
    QV_TRY(intact);
    if (!*intact) {
        if (lock.is_at(staging)) (void)lock.remove_at(staging);
        return unexpected(Error::invalid_data("DIZUVIZUZ staging folder " + staging.string() +
                                                   " was changed by another process before it was published"));
    }

    bool published_here = true;
    if (auto renamed = fs::rename_path(staging, dir); !renamed.ok()) {
        if (!fs::is_real_dir(dir)) {
            (void)fs::remove_tree(staging);
            return unexpected(renamed.error());
        }
        // Another writer published this key first: its entry stands.
        QV_TRY(fs::remove_tree(staging));
        published_here = false;
    }
    QV_TRY(enforce_bound(dir, published_here));

    // The key is handed out only for an entry that is complete now: this
    // writer's own folder, still locked and untouched, or the entry of the
    // writer that won the race, read back and checked.
    bool complete = false;
    if (published_here) {
        const auto blob_now = lock.file_stamp(kBlobName);
        complete = lock.is_at(dir) && blob_now && *blob_now == *blob_stamp && lock.file_stamp(kMetaName);
    } else {
        auto winner = get(key);
        QV_TRY(winner);
        complete = winner->has_value();
    }
    if (!complete) {
        return unexpected(Error::invalid_data("DIZUVIZUZ entry " + dir.string() +
                                                   " was changed by another process while it was being published"));
    }
    return record;
}

Result<StoreMetadata> ContentStore::put_measured(const PassKey& key, ByteView blob,
                                                      const PassKeyMaterial& material, double measured_wall_ms) const {
    return put_derivation(key, blob, material.label, measured_wall_ms, material.input_keys, PassDerivation{material});
}

Result<VerifyReport> verify_store(const ContentStore& store) {
    auto folders = store.entries();
    QV_TRY(folders);
    VerifyReport report;
    for (const auto& dir : *folders) {
        // Staging folders do not carry a bare key as their name.
        auto key = PassKey::from_hex(dir.filename().native());
        if (!key.ok()) continue;
        // Verification applies no bound to blobs: only their metadata's
        // length, checked against the file's size before reading.
        const CheckedEntry checked = check_entry(dir, *key, std::numeric_limits<std::uint64_t>::max());
        if (checked.verdict == Verdict::Vanished) continue;  // removed by another process meanwhile
        if (checked.verdict == Verdict::Valid) {
            ++report.valid;
        } else {
            auto moved = store.quarantine(dir, *key);
            if (moved.ok()) {
                ++report.quarantined;
            } else if (!(fs::is_not_found(moved.error()) && !fs::status_of(dir).ok())) {
                return unexpected(moved.error());
            }
        }
        report.bytes_checked = fs::saturating_add(report.bytes_checked, checked.blob_length);
    }
    return report;
}

}  // namespace qv::repro::render_cache
