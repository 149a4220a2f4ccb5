// Undoes the compression of one stored COG tile: none (1), LZW (5), zlib
// deflate (8, and 32946, the older code for the same) and the engine's own
// height codec (65003, whose heights come out as little-endian float32). The output is
// capped at the tile's decoded size, so a small hostile tile cannot expand
// into gigabytes; a stream that ends before the tile is complete is an
// error, never a tile padded with zeros.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "geo/cog/cog_error.hpp"

namespace qv::geo::cog {

struct TileShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytes_per_sample = 1;
    // The decoded size: decompression stops there, and less is refused.
    std::uint64_t bytes() const { return std::uint64_t{width} * height * bytes_per_sample; }
};

CogResult<std::vector<std::uint8_t>> decompress_tile(std::span<const std::uint8_t> stored, std::uint16_t compression,
                                                     const TileShape& shape);

}  // namespace qv::geo::cog
