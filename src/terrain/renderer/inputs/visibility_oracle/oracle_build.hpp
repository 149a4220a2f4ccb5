// Rebuilds a frame's clipmap triangles on the host exactly as the clipmap
// vertex stage places them (fine and coarse heights blended by the morph
// weight, the height curve, skirts), picks the triangles the frame draws
// (the whole base mesh without culling, else the tiles of the submitted or
// the CPU level-of-detail selection) and hands them to the rasteriser model.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/clipmap/lod_records.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/renderer/state/cpu_visibility_oracle.hpp"
#include "terrain/renderer/state/geometry_provider.hpp"

namespace qv::terrain::renderer {

struct OracleHeights {
    std::span<const float> samples;  // row-major
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// {"cpu_tiles":[[tile,level],...],"submitted_equals_cpu":b,"submitted_tiles":[...]}
// with both lists sorted by tile, then level, so the order either selection
// produced its tiles in does not matter.
std::string lod_comparison_json(std::span<const terrain::clipmap::TileInfo> submitted, std::span<const terrain::clipmap::TileInfo> cpu);

// None when there is nothing to keep: shading other than "visibility",
// frustum culling without the GPU's selected tiles (the frame waits for
// them), or no clipmap geometry.
Result<std::optional<CpuVisibilityOracle>> build_cpu_visibility_oracle(
    const terrain::params::TerrainParams& settings, const std::optional<TerrainGeometryProvider>& provider,
    OracleHeights heights, std::optional<std::span<const terrain::clipmap::TileInfo>> submitted_tiles);

// Whether the frame keeps an oracle, failing as the build would for broken
// geometry; neither places a vertex nor rasterises, so that a frame can
// leave the build to the oracle's first reader.
Result<bool> check_cpu_visibility_oracle_frame(const terrain::params::TerrainParams& settings,
                                               const std::optional<TerrainGeometryProvider>& provider,
                                               std::optional<std::span<const terrain::clipmap::TileInfo>> submitted_tiles);

}  // namespace qv::terrain::renderer
