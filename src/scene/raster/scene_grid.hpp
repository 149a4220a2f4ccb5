// The scene's terrain mesh: grid x grid vertices spanning [-1.5, 1.5] on
// both axes with uv over [0, 1], and two counter-clockwise triangles a cell.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qv::scene {

inline constexpr std::uint32_t kDefaultGrid = 128;

// The square of world x and z the grid covers, whatever its vertex count:
// from kGridMin to kGridMin + kGridSize on both axes. The height texture,
// and every texture laid over the whole terrain, spans it once.
inline constexpr float kGridMin = -1.5f;
inline constexpr float kGridSize = 3.0f;

// No argument gives 128; fewer than 3 vertices a side give 2.
std::uint32_t effective_grid(std::optional<std::uint32_t> requested) noexcept;

struct SceneGrid {
    std::vector<float> vertices;  // pos x, pos y, u, v per vertex
    std::vector<std::uint32_t> indices;
};

// `grid` must be at least 2 (effective_grid) and small enough that the
// index count fits 32 bits (max_grid).
SceneGrid build_scene_grid(std::uint32_t grid);
inline constexpr std::uint32_t kMaxGrid = 26755;  // 6 * (grid - 1)^2 stays below 2^32

// Bytes of the two buffers build_scene_grid(grid) fills, known before it
// runs: 16 a vertex and 24 a cell; 2^64 - 1 past 64 bits. `grid` at least 2.
std::uint64_t scene_grid_vertex_bytes(std::uint32_t grid) noexcept;
std::uint64_t scene_grid_index_bytes(std::uint32_t grid) noexcept;

}  // namespace qv::scene
