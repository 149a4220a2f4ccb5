// An entry's metadata ("meta.json" beside its blob): the record, how it is
// read, parsed and written, and the check of a record against the entry's
// key and blob. The store writes and reads it; eviction reads an entry's key
// and access time from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "repro/render_cache/fingerprint.hpp"
#include "repro/render_cache/key.hpp"
#include "repro/render_cache/store_layout.hpp"
#include "foundation/core/error.hpp"

namespace qv::repro::render_cache {

inline constexpr std::string_view kMetaName = "meta.json";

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

// Reads "meta.json" of an entry folder; a file larger than kMaxMetaBytes
// is refused (invalid data) without being read.
Result<StoreMetadata> read_meta(const Path& entry_dir);
Result<StoreMetadata> parse_meta(std::string_view text);
// Compact JSON; fails (invalid data) for a non-finite measured time or a
// text that is not UTF-8.
Result<std::string> json_bytes(const StoreMetadata& metadata);
// Whether an entry's record vouches for `blob`, whose SHA-256 is
// `blob_sha256`: schema, key, length, digest and the key's derivation.
bool metadata_is_valid(const StoreMetadata& metadata, const PassKey& key, ByteView blob, const PassKey& blob_sha256);

}  // namespace qv::repro::render_cache
