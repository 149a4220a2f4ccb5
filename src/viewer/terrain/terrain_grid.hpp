// The terrain's mesh: a fixed square grid over the unit square whatever the
// DEM's resolution (the vertex stage reads the heights from the heightmap),
// at most 2048 vertices a side.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::viewer::terrain {

inline constexpr std::uint32_t kMaxGridSide = 2048;
// Bytes of one vertex: pos (2 x f32), then uv (2 x f32).
inline constexpr std::uint64_t kGridVertexBytes = 16;

// min(width, height), raised to 2 below 3 and capped at kMaxGridSide.
std::uint32_t grid_side(std::uint32_t width, std::uint32_t height) noexcept;

struct TerrainGrid {
    std::uint32_t side = 0;
    // Four floats a vertex, rows (uv.y) outermost: pos = uv = (i, r) / (side - 1).
    std::vector<float> vertices;
    // Two triangles a cell, counter-clockwise seen from above (+y) with z
    // growing with the row: k, k + N, k + 1 and k + 1, k + N, k + N + 1.
    std::vector<std::uint32_t> indices;
};

TerrainGrid build_terrain_grid(std::uint32_t width, std::uint32_t height);

}  // namespace qv::viewer::terrain
