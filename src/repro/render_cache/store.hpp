// The content store: render-pass outputs and caller-given blobs on disk
// under the key of their content, each entry checked against its metadata
// and key before it is handed out, unusable entries set aside in a
// quarantine folder, and the whole folder kept within a byte bound.
//
// Several stores, in several processes, may be open on one root: the file
// system is the only state, and an entry appears by renaming a finished
// staging folder into place. A writer holds an advisory lock on its staging
// folder until the entry is published and checked; eviction passes over
// locked folders, so it never takes a folder from under a live writer, and
// reclaims the staging folders of writers that died (their locks are gone).
//
// Layout under the root R (K: the key's 64 lower-case hex digits, H: its
// first two, T: milliseconds since the Unix epoch):
//   R/H/K/blob, R/H/K/meta.json   one entry
//   R/H/K.tmp-T                   a staging folder being written
//   R/quarantine/K-T              an entry set aside
//   R/access.log                  optional; read, never written
// The store acts only on names of this layout: a root that also holds other
// files or folders keeps them whatever the store does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "repro/render_cache/fingerprint.hpp"
#include "repro/render_cache/key.hpp"
#include "foundation/core/error.hpp"

namespace qv::render_cache {

using Path = std::filesystem::path;

inline constexpr std::string_view kStoreSchema = "quarvex.dizuvizuz.store/1";

// Largest "meta.json" the store reads or writes. A record holds a key
// material of a few kilobytes; a file beyond this is not read (its entry is
// unusable), and a record that would exceed it is not stored, so that every
// stored entry can be read back.
inline constexpr std::uint64_t kMaxMetaBytes = 1u << 20;

struct PassDerivation {
    PassKeyMaterial material;
    bool operator==(const PassDerivation&) const = default;
};

struct LeafDerivation {
    PassKey content_sha256;
    bool operator==(const LeafDerivation&) const = default;
};

// How an entry's key was derived: from a pass's key material, or from the
// blob alone.
using KeyDerivation = std::variant<PassDerivation, LeafDerivation>;

// The content of "meta.json".
struct StoreMetadata {
    std::string schema{kStoreSchema};
    PassKey key;
    std::string pass_label;
    std::vector<InputKey> input_keys;
    std::uint64_t byte_length = 0;
    EngineFingerprint creation_engine_fingerprint;
    PassKey self_hash;
    std::uint64_t created_unix_ms = 0;
    std::uint64_t last_access_unix_ms = 0;
    KeyDerivation derivation;
    std::optional<std::int64_t> frame;
    double measured_wall_ms = 0.0;
};

struct StoreEntry {
    Bytes blob;
    StoreMetadata metadata;
};

struct QuarantinedFolder {
    std::uint64_t mtime_ms = 0;
    std::uint64_t footprint = 0;
    Path path;
};

class ContentStore {
public:
    // Refuses max_bytes 0 with "DIZUVIZUZ max_bytes must be positive" before
    // touching the disk; then creates the root and its quarantine folder.
    static Result<ContentStore> open(Path root, std::uint64_t max_bytes, bool verify_reads);

    const Path& root() const noexcept { return root_; }
    std::uint64_t max_bytes() const noexcept { return max_bytes_; }
    // Kept with the store; every read validates whatever its value.
    bool verify_reads() const noexcept { return verify_reads_; }

    Path entry_dir(const PassKey& key) const;
    Path quarantine_dir() const;

    // The entry's blob and metadata (its access time refreshed), or nothing.
    // An unusable entry met on the way is moved to quarantine; a blob larger
    // than max_bytes makes its entry unusable, and is never read. An entry
    // that another process removes while it is being read is nothing.
    Result<std::optional<StoreEntry>> get(const PassKey& key) const;

    // Stores an entry and returns its metadata, or returns the metadata of
    // the valid entry that already holds the key (its blob is kept). A
    // success means the entry is complete in the store at that moment; a
    // staging folder or entry disturbed by another process on the way is an
    // error, never a success.
    Result<StoreMetadata> put_derivation(const PassKey& key, ByteView blob, std::string_view pass_label,
                                              double measured_wall_ms, std::vector<InputKey> input_keys,
                                              KeyDerivation derivation) const;
    // How every pass output is stored: label, inputs and derivation from the
    // key material.
    Result<StoreMetadata> put_measured(const PassKey& key, ByteView blob, const PassKeyMaterial& material,
                                            double measured_wall_ms) const;

    // Entry and staging folders at depth two whose names follow the layout,
    // sorted component by component.
    Result<std::vector<Path>> entries() const;

    // Latest access time per key from R/access.log; empty when it is absent.
    // The log is read in chunks, so a log of any size costs a few kilobytes
    // beyond the map.
    Result<std::map<PassKey, std::uint64_t>> access_times() const;
    // The same for the given keys only: the map holds no more keys than the
    // store has entries, whatever the log lists.
    Result<std::map<PassKey, std::uint64_t>> access_times_of(const std::set<PassKey>& keys) const;
    // Moves an entry folder into the quarantine folder by one rename.
    Result<void> quarantine(const Path& entry_dir, const PassKey& key) const;
    // Folders in the quarantine folder whose names follow the layout.
    Result<std::vector<QuarantinedFolder>> quarantine_entries() const;

    // After a publish: evicts dead writers' staging folders, then least
    // recently used entries, until the root's footprint is within max_bytes,
    // never the protected folder nor a folder a live writer holds; fan-out
    // folders left empty go too. When no eviction can get there it evicts
    // nothing, removes the protected folder if this writer published it,
    // and fails.
    Result<void> enforce_bound(const std::optional<Path>& protected_dir, bool protected_is_own = true) const;
    // Before a publish: makes room for a staged entry of staged_bytes,
    // evicting dead writers' staging folders, then entries and quarantined
    // folders oldest first (never a folder a live writer holds), and fan-out
    // folders left empty. When no eviction can make room it evicts nothing,
    // removes the staging folder and fails.
    Result<void> gc_for_staged(const Path& staging_dir, std::uint64_t staged_bytes) const;
    // Evicts empty fan-out folders, dead writers' staging folders, then
    // entries with readable metadata and quarantined folders, oldest first,
    // until the footprint is at most target; returns the bytes freed. When
    // the target is still missed after every candidate, it fails (invalid
    // input) with a message giving the footprint left and the bytes freed.
    Result<std::uint64_t> gc_to(std::uint64_t target) const;

private:
    ContentStore(Path root, std::uint64_t max_bytes, bool verify_reads)
        : root_(std::move(root)), max_bytes_(max_bytes), verify_reads_(verify_reads) {}

    Result<std::uint64_t> root_footprint(const std::optional<Path>& excluded = std::nullopt) const;
    // Quarantines; true when moved, false when the folder had already gone.
    Result<bool> set_aside(const Path& entry_dir, const PassKey& key) const;

    Path root_;
    std::uint64_t max_bytes_;
    bool verify_reads_;
};

// Reads "meta.json" of an entry folder; a file larger than kMaxMetaBytes
// is refused (invalid data) without being read.
Result<StoreMetadata> read_meta(const Path& entry_dir);
Result<StoreMetadata> parse_meta(std::string_view text);
// Compact JSON; fails (invalid data) for a non-finite measured time or a
// text that is not UTF-8.
Result<std::string> json_bytes(const StoreMetadata& metadata);
bool metadata_is_valid(const StoreMetadata& metadata, const PassKey& key, ByteView blob);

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

struct VerifyReport {
    std::uint64_t valid = 0;
    std::uint64_t quarantined = 0;
    std::uint64_t bytes_checked = 0;
};

// Checks every entry folder once: valid ones stay, the others move to
// quarantine. Staging folders, and entries that another process removes
// meanwhile, are neither counted nor moved. Access times are not rewritten
// and the bound is not applied: a blob is read when its metadata gives its
// length, and is invalid unread otherwise.
Result<VerifyReport> verify_store(const ContentStore& store);

}  // namespace qv::render_cache
