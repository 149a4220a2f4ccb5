// Where the chunk location tables of one image lie (StripOffsets and
// StripByteCounts, or the tile tables) and the values a chunk read needs,
// read from them when a chunk is read. A table is never read whole when an
// image is entered: its length is only what the directory claims, and a few
// bytes of a sparse file can claim hundreds of millions of entries, while
// reading one chunk needs two values.
#pragma once

#include <cstdint>

#include "foundation/core/result.hpp"
#include "formats/tiff/byte_source.hpp"
#include "formats/tiff/tiff_structure.hpp"

namespace qv::formats::tiff {

// `entries` values of an integer type from `offset`, all inside the source.
struct ChunkTable {
    std::uint64_t offset = 0;
    std::uint64_t entries = 0;
    std::uint16_t type = 0;  // SHORT, LONG or LONG8
};

// Why a table cannot be used; each reader words it in its own errors.
enum class ChunkTableFault : std::uint8_t {
    UnsupportedType,  // not SHORT, LONG or LONG8
    SizeOverflow,     // the byte length of the values used does not fit 64 bits
    PastEnd,          // the values used run past the end of the source
};

// The first `used` values of the table `entry` holds: entries past the ones
// an image's chunk grid reaches name no chunk, and only those it reaches
// must lie inside the source.
Result<ChunkTable, ChunkTableFault> locate_chunk_table(const TiffEntry& entry, std::uint64_t used,
                                                       std::uint64_t source_length);

// Value `index` of the table, which must be below its `entries`, read with
// the aligned block of `block_entries` values around it (1: the value alone),
// so that over a cache of exact byte ranges the neighbouring chunks of a read
// find theirs in the same cached range.
TiffResult<std::uint64_t> chunk_table_value(ByteSource& source, const ChunkTable& table, std::uint64_t index,
                                            bool big_endian, std::uint64_t block_entries);

}  // namespace qv::formats::tiff
