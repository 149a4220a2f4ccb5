// The options a cached terrain render is keyed and stored by: where its
// content store lives, the input records of the render, and the device and
// engine identities its keys carry.
#pragma once

#include <cstdint>
#include <filesystem>

#include "foundation/core/error.hpp"
#include "repro/render_cache/scheduler.hpp"
#include "repro/render_cache/store.hpp"
#include "terrain/cache/blobs.hpp"

namespace qv::terrain::cache {

// The byte bound of a terrain render's content store.
inline constexpr std::uint64_t kTerrainCacheMaxBytes = 536870912;

struct TerrainCacheOptions {
    std::filesystem::path root;
    terrain::cache::Bytes inputs;        // native-input record + external state
    terrain::cache::Bytes heightmap;     // heightmap record: the leaf content of the height input
    terrain::cache::Bytes shadow_state;  // shadow-state JSON + external state
    terrain::cache::Bytes capability;    // profile text or the device's fingerprint bytes
    terrain::cache::Bytes engine;        // the engine fingerprint's canonical bytes

    // Obtains the GPU context (its error is returned), reads the
    // compatibility profile variable (the profile needs deterministic mode)
    // and records the engine identity.
    static Result<TerrainCacheOptions> create(std::filesystem::path root, terrain::cache::Bytes inputs,
                                              terrain::cache::Bytes heightmap, terrain::cache::Bytes shadow_state);

    // Opens the store on `root` (folders it creates are private to the
    // owner; every entry read is checked against its recorded digest and
    // key before it is handed out, and a damaged one is set aside as a miss).
    Result<repro::render_cache::ContentStore> open_store() const;

    // A scheduler with the two identities and the opened store.
    Result<repro::render_cache::GraphScheduler> scheduler() const;
};

}  // namespace qv::terrain::cache
