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
#include <string_view>
#include <vector>

#include "repro/render_cache/eviction.hpp"
#include "repro/render_cache/key.hpp"
#include "repro/render_cache/store_layout.hpp"
#include "repro/render_cache/store_meta.hpp"
#include "foundation/core/error.hpp"

namespace qv::repro::render_cache {

struct StoreEntry {
    Bytes blob;
    StoreMetadata metadata;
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

    // Sets aside the entry under key that get() handed out whole but whose
    // output the reader could not take (bytes of another layout or size
    // than the reader declared, written by another writer, say): it is moved
    // to quarantine with one warning naming why, so that it is never read
    // again and the next put stores the output anew. An entry already gone
    // is nothing to do.
    Result<void> set_aside_unusable(const PassKey& key, std::string_view reason) const;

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

    // The store's folders and eviction under its root and bound (see
    // store_layout.hpp and eviction.hpp).
    Result<std::vector<Path>> entries() const;
    Result<std::map<PassKey, std::uint64_t>> access_times() const;
    Result<std::map<PassKey, std::uint64_t>> access_times_of(const std::set<PassKey>& keys) const;
    Result<void> quarantine(const Path& entry_dir, const PassKey& key) const;
    Result<std::vector<QuarantinedFolder>> quarantine_entries() const;
    Result<void> enforce_bound(const std::optional<Path>& protected_dir, bool protected_is_own = true) const;
    Result<void> gc_for_staged(const Path& staging_dir, std::uint64_t staged_bytes) const;
    Result<GcOutcome> gc_to(std::uint64_t target) const;

private:
    ContentStore(Path root, std::uint64_t max_bytes, bool verify_reads)
        : root_(std::move(root)), max_bytes_(max_bytes), verify_reads_(verify_reads) {}

    Path root_;
    std::uint64_t max_bytes_;
    bool verify_reads_;
};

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

}  // namespace qv::repro::render_cache
