// Where the tile location arrays of one image (TileOffsets and
// TileByteCounts, or the strip arrays) lie in the file, and the values a
// tile read needs, read from them in blocks when a tile is fetched. The
// arrays are never read whole when the file is opened: their length is only
// what the header claims, and a few bytes of a sparse file can claim
// hundreds of millions of entries, while reading one tile needs two values.
#pragma once

#include <cstdint>

#include "geo/cog/cog_error.hpp"
#include "geo/cog/range_reader.hpp"

namespace qv::cog {

struct TileTable {
    std::uint64_t offset = 0;   // of the first value in the file
    std::uint64_t entries = 0;  // values present that name a tile of the grid
    std::uint16_t type = 0;     // SHORT, LONG or LONG8
};

// Values read at once around the one asked for, on aligned boundaries, so
// that the neighbouring tiles of a read find theirs in the range reader's
// byte cache: 4 KiB of LONG8 values.
inline constexpr std::uint64_t kTileTableBlockEntries = 512;

// A table of `entries` values of field type `type` at `offset`: refused when
// the type holds no integer offsets or when the values run past the file's
// end (InvalidRange, as a read of them would be).
CogResult<TileTable> locate_tile_table(std::uint64_t offset, std::uint64_t entries, std::uint16_t type,
                                       std::uint64_t file_length);

// Value `index` of the table; an index at or past `entries` is refused.
CogResult<std::uint64_t> read_tile_table_value(RangeReader& reader, const TileTable& table, std::uint64_t index,
                                               bool big_endian);

}  // namespace qv::cog
