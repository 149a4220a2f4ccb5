// A restored shadow pass whose depth is written when something reads it.
// Writing a cached depth array back means decoding its runs and drawing
// every layer through the depth restore pass, which costs more than the rest
// of a restored frame; a frame whose forward pass is restored as well never
// samples it. The depth waits in the scene (ShadowResources::deferred_depth)
// until a forward pass that samples the maps runs, in this frame or a later
// one; a shadow pass that draws over its layers makes it moot.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/render_graph/gpu/execution.hpp"
#include "terrain/cache/blobs.hpp"
#include "terrain/renderer/cache/pass_blobs.hpp"
#include "terrain/renderer/passes/graph_types.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// Checks the shadow pass's blob as its write-back would (the same errors)
// and keeps it, taken, as the scene's deferred depth. A blob without layers
// (shadows off) writes nothing, as its write-back does. Depth deferred
// before into the same maps is written first when it covers more layers.
Result<void> defer_shadow_restore(TerrainScene& scene, const gpu::render_graph::RendererGraphExecution& execution,
                                  const TerrainGraph& graph, std::string_view pass, const TerrainPassShapes& shapes,
                                  terrain::cache::Bytes&& blob);

// Writes the deferred depth into the maps it was restored for, if they are
// still the scene's (a rebuilt atlas drops it), and forgets it.
Result<void> write_deferred_shadow_depth(TerrainScene& scene);

// Before the shadow pass draws `layers` layers from the first: deferred
// depth of no more layers is dropped unwritten, of more it is written first.
// Nothing drawn (shadows off) leaves it waiting.
Result<void> settle_deferred_shadow_depth(TerrainScene& scene, std::uint32_t layers);

}  // namespace qv::terrain::renderer
