// What a cached terrain render is keyed by beyond its pass declarations:
// the input records, the device (or portable profile) and engine identities,
// and the content store they are kept in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "foundation/core/error.hpp"
#include "render/device_fingerprint/device_fingerprint.hpp"
#include "repro/render_cache/fingerprint.hpp"
#include "repro/render_cache/scheduler.hpp"
#include "repro/render_cache/store.hpp"
#include "terrain/cache/blobs.hpp"

namespace qv::terrain::renderer {

class TerrainScene;
struct LightState;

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

// The device's capability fingerprint, shared with the other cached renders.
using render::device_fingerprint::device_capability_fingerprint;

// What the scene may hold that a one-shot cache key cannot describe.
struct ExternalStateGuards {
    bool has_scatter_batches = false;
    bool has_height_streaming = false;
    bool has_persistent_heightmap = false;
};

// Appends the renderer's external state (the light override, if any) and
// refuses a scene whose output also depends on mutable scatter batches or
// on a heightmap it does not own for this one render.
Result<void> append_dizuvizuz_external_state(TerrainScene& scene, terrain::cache::Bytes& out,
                                             const ExternalStateGuards& guards);
// The same over the scene's light state alone.
Result<void> append_dizuvizuz_external_state(LightState& lights, terrain::cache::Bytes& out,
                                             const ExternalStateGuards& guards);

}  // namespace qv::terrain::renderer
