// What the terrain passes draw this frame: for camera modes without a
// clipmap, a vertex count the terrain program expands on its own (no
// vertex buffers). Kept on the scene between frames.
#pragma once

#include <cstdint>
#include <variant>

namespace qv::terrain_renderer {

struct FallbackGeometry {
    std::uint32_t vertex_count = 0;
};

using TerrainGeometryProvider = std::variant<FallbackGeometry>;

}  // namespace qv::terrain_renderer
