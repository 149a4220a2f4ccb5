// Mapping a tile of any level onto the tiles of one fixed level: a finer
// tile maps to its ancestor there, a coarser one to all its descendants
// there. Used where a source serves a single level and requests for other
// levels must be answered from it.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "geo/height_tiles/tile_id.hpp"

namespace qv::geo::height_tiles {

// Adds to `out` the tiles at `fixed_lod` that cover `tile`: the tile itself
// at that level, its ancestor when finer, all its descendants when coarser.
// Only tiles whose x and y are below
// `tiles_per_side` are added, so the work is bounded by the level's size
// whatever the levels apart.
void tiles_at_fixed_lod(std::uint32_t fixed_lod, std::uint32_t tiles_per_side, const TileId& tile,
                        std::unordered_set<TileId>& out);

}  // namespace qv::geo::height_tiles
