// Longitude and latitude of the tiles of the global quadtree: at level L
// there are 2^L x 2^L tiles, columns running east from -180 degrees and rows
// south from +90 degrees.
#pragma once

#include "foundation/core/error.hpp"
#include "geo/height_tiles/tile_id.hpp"

namespace qv::geo::height_tiles {

struct LonLatBounds {
    double west = 0.0;
    double south = 0.0;
    double east = 0.0;
    double north = 0.0;

    bool operator==(const LonLatBounds&) const = default;
};

// In degrees; the errors of TileId::check_global for a tile outside the
// quadtree.
Result<LonLatBounds> global_tile_lonlat_bounds(const TileId& tile);

}  // namespace qv::geo::height_tiles
