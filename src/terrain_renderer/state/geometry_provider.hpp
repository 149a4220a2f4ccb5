// What the terrain passes draw this frame, kept on the scene between
// frames: for camera modes without a clipmap, a vertex count the terrain
// program expands on its own (no vertex buffers); for clipmap modes, the
// clipmap provider with its mesh, level-of-detail records and GPU buffers.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "clipmap/level.hpp"
#include "terrain_renderer/state/clipmap_geometry_key.hpp"
#include "terrain_renderer/base/scene_types.hpp"
#include "terrain_renderer/state/lod_records.hpp"

namespace qv::terrain_renderer {

struct FallbackGeometry {
    std::uint32_t vertex_count = 0;
};

// One clipmap build, replaced whole when its key changes.
struct ClipmapGeometry {
    ClipmapGeometryKey key;
    // Base mesh first, then every level-of-detail variant and culling cell.
    clipmap::ClipmapMesh mesh;
    std::vector<TileInfo> tiles;
    std::vector<IndirectDrawTemplate> templates;
    SharedBuffer vertex_buffer, index_buffer, fallback_instance;
    // The base mesh's index count: what a direct draw draws.
    std::uint32_t base_index_count = 0;
    LodSelectionConfig selection;
    std::uint32_t variant_count = 1;
};

using TerrainGeometryProvider = std::variant<FallbackGeometry, ClipmapGeometry>;

}  // namespace qv::terrain_renderer
