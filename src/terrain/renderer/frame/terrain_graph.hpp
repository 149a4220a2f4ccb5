// The declared render graph of one terrain frame: its resources
// (graph_types.hpp), then the frame's passes in order, each declaring what
// it reads and writes (frame_passes.hpp).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/passes/graph_types.hpp"

namespace qv::terrain::renderer {

// "quarvex.terrain.pipeline-declaration/v1", the pass name, a 0 byte, the
// colour format's debug name and the AOV flag byte.
std::vector<std::uint8_t> pipeline_material(std::string_view pass, WGPUTextureFormat color_format, std::uint8_t flag);

Result<TerrainGraph> build_terrain_render_graph(const TerrainGraphInputs& inputs);

}  // namespace qv::terrain::renderer
