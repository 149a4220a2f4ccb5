// Eviction of the store under root: its byte bound, garbage collection and
// the access times it goes by (the entries' metadata and the access log).
// The store calls it around every publish; it knows the store only by its
// folder layout (store_layout.hpp) and its entries' metadata (store_meta.hpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "repro/render_cache/key.hpp"
#include "repro/render_cache/store_layout.hpp"
#include "foundation/core/error.hpp"

namespace qv::repro::render_cache {

// Latest access time per key from R/access.log; empty when it is absent.
// The log is read in chunks, so a log of any size costs a few kilobytes
// beyond the map.
Result<std::map<PassKey, std::uint64_t>> access_times(const Path& root);
// The same for the given keys only: the map holds no more keys than the
// store has entries, whatever the log lists.
Result<std::map<PassKey, std::uint64_t>> access_times_of(const Path& root, const std::set<PassKey>& keys);

// After a publish: evicts dead writers' staging folders, then least
// recently used entries, until the root's footprint is within max_bytes,
// never the protected folder nor a folder a live writer holds; fan-out
// folders left empty go too. When no eviction can get there it evicts
// nothing, removes the protected folder if this writer published it, and
// fails.
Result<void> enforce_bound(const Path& root, std::uint64_t max_bytes, const std::optional<Path>& protected_dir,
                           bool protected_is_own);
// Before a publish: makes room for a staged entry of staged_bytes, evicting
// dead writers' staging folders, then entries and quarantined folders oldest
// first (never a folder a live writer holds), and fan-out folders left
// empty. When no eviction can make room it evicts nothing, removes the
// staging folder and fails.
Result<void> gc_for_staged(const Path& root, std::uint64_t max_bytes, const Path& staging_dir,
                           std::uint64_t staged_bytes);
// What a collection freed, and the footprint it left.
struct GcOutcome {
    std::uint64_t freed_bytes = 0;
    std::uint64_t footprint_bytes = 0;
    // Whether the footprint got down to the target. Not every byte can go:
    // the root and quarantine folders, entries whose metadata does not
    // read, a running writer's staging folder and files the store did not
    // write stay, so missing a target is an outcome, not a failure.
    bool reached = true;
    // "DIZUVIZUZ on-disk footprint of F bytes still exceeds the target of
    // T bytes after freeing X bytes".
    std::string shortfall_text(std::uint64_t target) const;
};

// Evicts empty fan-out folders, dead writers' staging folders, then entries
// with readable metadata and quarantined folders, oldest first, until the
// footprint is at most target; returns the bytes freed and the footprint
// left, also when every candidate went and the target was still missed.
Result<GcOutcome> gc_to(const Path& root, std::uint64_t target);

}  // namespace qv::repro::render_cache
