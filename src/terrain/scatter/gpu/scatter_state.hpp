// The scene's scatter batches and the statistics of the latest scatter pass.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "render/mesh_render/mesh_instanced_renderer.hpp"

#include "terrain/scatter/gpu/scatter_batch.hpp"
#include "terrain/scatter/frame_stats.hpp"

namespace qv::terrain::scatter {

// The scene's scatter state: the batches in draw order, the statistics of
// the latest pass, and the sample count the scene's instanced renderer was
// made for.
struct ScatterSceneState {
    std::vector<TerrainScatterBatch> batches;
    ts::ScatterFrameStats stats;
    std::uint32_t renderer_sample_count = 1;
    // The instanced renderer for that sample count, made by the first frame
    // that draws batches (scatter_pass.hpp).
    std::optional<render::mesh_render::MeshInstancedRenderer> renderer;
};

}  // namespace qv::terrain::scatter
