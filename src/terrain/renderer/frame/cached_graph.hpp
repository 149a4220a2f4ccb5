// Running the terrain frame's graph through the render cache: each pass is
// keyed from its declaration and what it reads, a stored output is written
// back instead of running the pass, and a pass that runs while a store is
// open has its outputs read back and stored. Without cache options every
// pass runs and the report names none of them.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "repro/render_cache/scheduler.hpp"
#include "gpu/render_graph/gpu/execution.hpp"
#include "terrain/renderer/cache/cache_options.hpp"
#include "terrain/renderer/cache/pass_blobs.hpp"
#include "terrain/renderer/frame/frame_passes.hpp"
#include "terrain/renderer/frame/terrain_graph.hpp"
#include "terrain/renderer/cache/texture_restore.hpp"

namespace qv::terrain::renderer {

// Records and submits one pass of the frame (its barriers come first); the
// outputs must be complete on the GPU when it returns successfully.
using TerrainPassRunner = std::function<Result<void>(
    const std::string& pass, const std::vector<const gpu::render_graph::ResourceBarrier*>& barriers)>;

struct CachedGraphRun {
    const TerrainGraph* graph = nullptr;
    gpu::render_graph::RendererGraphExecution* execution = nullptr;
    gpu::Device device;
    gpu::Queue queue;
    // None: every pass runs and nothing is read from or written to a store.
    const TerrainCacheOptions* options = nullptr;
    TerrainPassShapes shapes;
    std::span<const std::uint8_t> prepared_uniforms;  // what the prepare pass writes
    const DepthRestorer* depth = nullptr;             // needed to restore a shadow blob
};

// Calls `run` for every pass that executes, in plan order; the first
// failure of a pass, a capture, a restore or the store ends the run.
Result<repro::render_cache::CacheReport> run_terrain_graph(const CachedGraphRun& frame, const TerrainPassRunner& run);

}  // namespace qv::terrain::renderer
