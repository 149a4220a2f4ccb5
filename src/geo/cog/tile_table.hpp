// The tile location arrays of one image (TileOffsets and TileByteCounts, or
// the strip arrays), located and read through the TIFF reader's chunk
// tables (formats/tiff/chunk_table.hpp: never read whole, a block of values
// at a time when a tile is fetched), with the COG reader's own errors.
#pragma once

#include <cstdint>

#include "formats/tiff/chunk_table.hpp"
#include "geo/cog/cog_error.hpp"
#include "geo/cog/range_reader.hpp"

namespace qv::geo::cog {

// Tile (x, y) of an image is value x + y * tiles_across of its tables.
using TileTable = formats::tiff::ChunkTable;

// Values read at once around the one asked for, on aligned boundaries, so
// that the neighbouring tiles of a read find theirs in the range reader's
// byte cache: 4 KiB of LONG8 values.
inline constexpr std::uint64_t kTileTableBlockEntries = 512;

// The first `used` values of the array `entry` holds: refused when the type
// holds no integer offsets or when the values run past the file's end
// (InvalidRange, as a read of them would be).
CogResult<TileTable> locate_tile_table(const formats::tiff::TiffEntry& entry, std::uint64_t used, std::uint64_t file_length);

// Value `index` of the table; an index at or past `entries` is refused.
CogResult<std::uint64_t> read_tile_table_value(RangeReader& reader, const TileTable& table, std::uint64_t index,
                                               bool big_endian);

}  // namespace qv::geo::cog
