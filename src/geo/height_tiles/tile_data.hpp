// One loaded height tile on its way from a reader to a cache or mosaic.
#pragma once

#include <cstdint>
#include <vector>

#include "geo/height_tiles/tile_id.hpp"

namespace qv::geo::height_tiles {

// What a cache charges per sample: four bytes of height, one of coverage.
inline constexpr std::uint64_t kTileBytesPerSample = 5;

struct TileData {
    std::vector<float> heights;          // row-major, width x height, first row first
    std::vector<std::uint8_t> coverage;  // per sample: 255 backed by source data, 0 not
    std::uint64_t byte_size = 0;         // what a cache books for the tile
    TileId id;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A tile of width x height samples with the given planes, charged
// kTileBytesPerSample per sample. The planes are taken as they are: whoever
// uploads them checks their lengths against the size.
inline TileData make_tile_data(TileId id, std::uint32_t width, std::uint32_t height, std::vector<float> heights,
                               std::vector<std::uint8_t> coverage) {
    TileData tile;
    tile.heights = std::move(heights);
    tile.coverage = std::move(coverage);
    tile.byte_size = std::uint64_t{width} * height * kTileBytesPerSample;
    tile.id = id;
    tile.width = width;
    tile.height = height;
    return tile;
}

}  // namespace qv::geo::height_tiles
