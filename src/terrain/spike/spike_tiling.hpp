// The spike renderer's tiling: the shared height-tile quadtree over a
// 1000 x 1000 root tile whose lower corner the caller places, filled with
// an analytic wave field, and the level-of-detail arithmetic on its tiles.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/math/vector.hpp"
#include "geo/height_tiles/tile_reader.hpp"
#include "geo/height_tiles/tiling_system.hpp"

namespace qv::terrain::spike {

using foundation::math::Vec3;

// Side of the level-0 tile in world units.
inline constexpr float kRootTileSize = 1000.0f;

// Sample (row i, column k) of a tile with lower corner (x0, z0) and size
// w x h: sin((k / (n - 1) * w + x0) * 0.1) * 10 + cos((i / (n - 1) * h + z0) * 0.1) * 10.
class WaveHeightReader final : public geo::height_tiles::HeightReader {
public:
    Result<std::vector<float>> read_result(const geo::height_tiles::WorldBounds& bounds, const geo::height_tiles::TileId& tile,
                                           std::uint32_t columns, std::uint32_t rows, float extent_x,
                                           float extent_y) const override;
};

// A tiling over the root tile at (min_x, min_y) with an empty cache of
// `cache_capacity` tiles, loading 64 x 64 wave tiles.
Result<geo::height_tiles::TilingSystem> make_spike_tiling(float min_x, float min_y, std::size_t cache_capacity,
                                                     std::uint32_t max_lod);


// The tiles of `lod` within the camera's reach, nearest first by the ground
// distance from the camera to each tile's centre; equal distances keep the
// tiling's row-by-row order. Both streaming steps work in this order.
std::vector<geo::height_tiles::TileId> visible_tiles_nearest_first(const geo::height_tiles::TilingSystem& tiling,
                                                              const geo::height_tiles::TileCamera& camera,
                                                              std::uint32_t lod);

// The same-level neighbours read ahead of a visible tile, in the order left,
// right, lower, upper. A missing left or lower neighbour (at column or row
// 0) stands in as the tile itself; right and upper ones may lie outside the
// level, which the caller checks.
std::array<geo::height_tiles::TileId, 4> read_ahead_neighbours(const geo::height_tiles::TileId& tile);

struct TileCameraView {
    Vec3 position{};
    Vec3 target{};
    Vec3 up{};
    float fov_deg = 45.0f;
    std::uint32_t viewport_height = 768;
};

struct ScreenSpaceError {
    float error = 0.0f;           // the tile's diagonal projected at its distance, in pixels
    float level_scale = 0.0f;     // 2^lod
    bool within_budget = false;   // error <= budget
};

// Tile (lod, x, y) of the root at `origin` (its lower corner), seen from the
// camera: behind the camera plane (0, inf, false); within 0.1 of its centre
// horizontally (inf, 0, true).
ScreenSpaceError screen_space_error(std::array<float, 2> origin, const geo::height_tiles::TileId& tile,
                                    const TileCameraView& camera, float pixel_error_budget);

// The tile that draws the base tile's place as seen from the camera. Its
// level is the coarsest L in 0..max_lod whose tiles, seen at the distance of
// the base tile's centre, project their diagonal within the budget: max_lod
// when none does or when the camera is within 0.1 of that centre
// horizontally, 0 when the centre is behind the camera plane (nothing there
// is drawn finely). The tile is the one of level L whose bounds contain the
// base tile's centre: the base tile's ancestor at a coarser level, the
// descendant at its centre at a finer one, so level and coordinates always
// name one tile of the quadtree. InvalidArgument for a base tile outside the
// quadtree or a max_lod past the deepest level.
Result<geo::height_tiles::TileId> select_lod_for_tile(std::array<float, 2> origin, const geo::height_tiles::TileId& base,
                                                 const TileCameraView& camera, float pixel_error_budget,
                                                 std::uint32_t max_lod);

// The share of triangles saved by drawing `lod_levels` tiles (each with
// base >> 2 lod triangles) instead of `full_count` full tiles; 0 when there
// is nothing to save from.
float triangle_reduction(std::size_t full_count, std::span<const std::uint32_t> lod_levels,
                         std::uint32_t base_triangles_per_tile);

}  // namespace qv::terrain::spike
