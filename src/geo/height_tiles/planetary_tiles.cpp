/*
 * Converts a tile index to degrees after check_global has accepted it. At level 1, tile x = 1, y =
 * 0 spans longitude 0 to 180 and latitude 0 to 90.
 */
#include "geo/height_tiles/planetary_tiles.hpp"

namespace qv::geo::height_tiles {

Result<LonLatBounds> global_tile_lonlat_bounds(const TileId& tile) {
    QV_TRY(tile.check_global());
    const double n = static_cast<double>(TileId::tiles_per_side(tile.lod));
    const double x = tile.x;
    const double y = tile.y;
    return LonLatBounds{
        .west = x / n * 360.0 - 180.0,
        .south = 90.0 - (y + 1.0) / n * 180.0,
        .east = (x + 1.0) / n * 360.0 - 180.0,
        .north = 90.0 - y / n * 180.0,
    };
}

}  // namespace qv::geo::height_tiles
