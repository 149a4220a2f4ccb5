/*
 * Turns a tile name into text for messages and streams, and reports as an InvalidArgument error a
 * name that has no place in the global quadtree.
 */
#include "geo/height_tiles/tile_id.hpp"

namespace qv::geo::height_tiles {

std::string TileId::debug() const {
    return "TileId { lod: " + std::to_string(lod) + ", x: " + std::to_string(x) + ", y: " + std::to_string(y) + " }";
}

Result<void> TileId::check_global() const {
    // The level is tested first: in_quadtree is also false past kMaxTileLod, and the message would
    // then blame the column and row.
    if (lod > kMaxTileLod)
        return unexpected(Error::invalid_argument("global height tile LOD " + std::to_string(lod) + " exceeds " +
                                                  std::to_string(kMaxTileLod)));
    if (!in_quadtree())
        return unexpected(Error::invalid_argument("global height tile out of range: lod=" + std::to_string(lod) +
                                                  ", x=" + std::to_string(x) + ", y=" + std::to_string(y)));
    return {};
}

std::ostream& operator<<(std::ostream& out, const TileId& tile) { return out << tile.debug(); }

}  // namespace qv::geo::height_tiles
