// Undoes the compression of one stored TIFF tile: none (1), LZW (5) and
// zlib deflate (8, and 32946, the older code for the same). The output is
// capped at the tile's decoded size, so a small hostile tile cannot expand
// into gigabytes; a stream that ends before the tile is complete is an
// error, never a tile padded with zeros.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cog/cog_error.hpp"

namespace qv::cog {

// `tile_bytes` is the decoded size of the tile (width x height x bytes per
// sample): decompression stops there, and a shorter result is refused.
CogResult<std::vector<std::uint8_t>> decompress_tile(std::span<const std::uint8_t> stored, std::uint16_t compression,
                                                     std::uint64_t tile_bytes);

}  // namespace qv::cog
