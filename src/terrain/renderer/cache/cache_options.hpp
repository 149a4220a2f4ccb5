// What a cached terrain render is keyed by beyond its pass declarations, as
// the renderer names it: the options with the input records, the device (or
// portable profile) and engine identities and the content store they are
// kept in (terrain/cache/gpu), and the scene's external state a key carries
// or refuses.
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
#include "terrain/cache/gpu/cache_options.hpp"

namespace qv::terrain::renderer {

class TerrainScene;
struct LightState;

// The options a cached render is keyed and stored by (declared below the
// renderer, where the bindings make them before the frame).
using terrain::cache::kTerrainCacheMaxBytes;
using terrain::cache::TerrainCacheOptions;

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
