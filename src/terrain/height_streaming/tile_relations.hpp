// Quadtree relations between the tiles a loader has in flight: two requests
// overlap when one tile lies inside the other, and which of the two wins is
// the loader's coalescing policy.
#pragma once

#include "geo/height_tiles/tile_id.hpp"

namespace qv::terrain::height_streaming {

using geo::height_tiles::TileId;
using geo::height_tiles::TileIdHash;

// Calls `visit` with the parent, the parent's parent, ... down to level 0;
// stops at the first ancestor for which `visit` returns true and reports
// whether there was one.
template <class Visit>
bool any_ancestor(const TileId& tile, Visit&& visit) {
    for (auto ancestor = tile.parent(); ancestor; ancestor = ancestor->parent())
        if (visit(*ancestor)) return true;
    return false;
}

}  // namespace qv::terrain::height_streaming
