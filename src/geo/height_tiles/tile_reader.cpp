/*
 * Gives a reader that knows only heights a coverage plane, by running read_result and marking each
 * returned sample 255.
 */
#include "geo/height_tiles/tile_reader.hpp"

namespace qv::geo::height_tiles {

Result<HeightRead> HeightReader::read_covered_result(const WorldBounds& bounds, const TileId& tile,
                                                     std::uint32_t columns, std::uint32_t rows, float extent_x,
                                                     float extent_y) const {
    auto heights = read_result(bounds, tile, columns, rows, extent_x, extent_y);
    QV_TRY(heights);
    HeightRead read;
    // Sized before the move below, after which the source vector's size is no longer reliable.
    read.coverage.assign(heights->size(), 255);
    read.heights = std::move(*heights);
    return read;
}

}  // namespace qv::geo::height_tiles
