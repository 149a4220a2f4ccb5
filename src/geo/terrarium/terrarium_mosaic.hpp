// Decoded elevation tiles joined into one raster: rows from the northernmost
// placed row down, columns from the westernmost placed column east, cells no
// tile covers left NaN. Only the placed tiles decide the extent, so missing
// tiles along an edge make the mosaic smaller.
#pragma once

#include <cstdint>
#include <vector>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_array.hpp"

namespace qv::geo::terrarium {

struct PlacedTile {
    // The tile's name in its grid.
    std::uint8_t z = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    // Its column in the mosaic: x, or past the grid's last column for the
    // columns east of the antimeridian of a cover that crosses it, so that
    // they sit east of the columns west of it.
    std::uint64_t column = 0;
    // One band of heights.
    gis::RasterArray raster;
};

// The mosaic holds at most this many cells (1 GiB of float32).
inline constexpr std::uint64_t kMaxMosaicCells = std::uint64_t{1} << 28;

// Tiles sorted by (y, column), stably; a later tile at the same place
// replaces an earlier one. Every tile must have one band and the size of
// the first sorted tile, else InvalidRaster "malformed_payload: elevation
// tile {z}/{x}/{y} is {w}x{h}, expected {W}x{H}"; a
// mosaic beyond kMaxMosaicCells is InvalidArgument "invalid_argument:
// Terrarium mosaic of {columns}x{rows} tiles of {w}x{h} exceeds 268435456
// cells", refused before it is reserved. At least
// one tile is expected (InvalidArgument otherwise).
gis::GisResult<gis::RasterArray> mosaic(std::vector<PlacedTile> tiles);

}  // namespace qv::geo::terrarium
