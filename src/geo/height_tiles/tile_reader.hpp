// The two interfaces every tile source implements. Loader workers call one
// shared reader from several threads at once, so implementations are
// immutable after creation and must be safe to call concurrently. A read may
// block its worker (file or network access) but never on the loader itself.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "geo/height_tiles/tile_id.hpp"

namespace qv::geo::height_tiles {

// A world rectangle on the horizontal plane: x along world x, y along world z.
struct WorldBounds {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;

    bool operator==(const WorldBounds&) const = default;
};

// Heights with the plane saying which of them source data backs (255) and
// which it does not (0); the mosaic and the terrain shader weight by it.
struct HeightRead {
    std::vector<float> heights;
    std::vector<std::uint8_t> coverage;
};

// Every read gets the same arguments from one loader: the terrain's world
// rectangle, the tile, the size of the tile to produce and the world size of
// the level-0 tile along x and y. Readers that name tiles by a scheme of
// their own (files, cloud-optimised GeoTIFFs) ignore bounds and extents.
class HeightReader {
public:
    virtual ~HeightReader() = default;

    // columns x rows heights, row-major, first row first; or an error. A
    // source with no data for a tile answers with an error (or, through
    // read_covered_result, with zero coverage), never with made-up heights.
    virtual Result<std::vector<float>> read_result(const WorldBounds& bounds, const TileId& tile,
                                                   std::uint32_t columns, std::uint32_t rows, float extent_x,
                                                   float extent_y) const = 0;

    // The heights with their coverage plane. By default every sample of a
    // successful read_result is backed (255); failures pass through as they
    // are. The loaders call only this.
    virtual Result<HeightRead> read_covered_result(const WorldBounds& bounds, const TileId& tile,
                                                   std::uint32_t columns, std::uint32_t rows, float extent_x,
                                                   float extent_y) const;
};

class OverlayReader {
public:
    virtual ~OverlayReader() = default;

    // columns x rows RGBA8 pixels (x 4 bytes), row-major, first row first.
    // Cannot fail: a tile the reader cannot produce is transparent black.
    virtual std::vector<std::uint8_t> read(const WorldBounds& bounds, const TileId& tile, std::uint32_t columns,
                                           std::uint32_t rows, float extent_x, float extent_y) const = 0;
};

}  // namespace qv::geo::height_tiles
