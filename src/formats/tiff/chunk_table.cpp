/*
 * Bounds-checks a chunk location table once, then fetches single values from it on demand.
 * locate_chunk_table reads nothing from the source: it only turns a directory entry into a
 * ChunkTable. chunk_table_value does the reading and leans on that earlier check, so the table it
 * gets must come from there.
 */
#include "formats/tiff/chunk_table.hpp"

#include <algorithm>

#include "formats/tiff/tiff_values.hpp"

namespace qv::formats::tiff {

Result<ChunkTable, ChunkTableFault> locate_chunk_table(const TiffEntry& entry, std::uint64_t used,
                                                       std::uint64_t source_length) {
    using namespace field_type;
    if (entry.type != kShort && entry.type != kLong && entry.type != kLong8) {
        return unexpected(ChunkTableFault::UnsupportedType);
    }
    // A grid of one-pixel chunks on a 2^32 - 1 pixel image has nearly 2^64
    // of them: the byte length of their values may not fit.
    std::uint64_t length = 0;
    if (__builtin_mul_overflow(used, field_type_size(entry.type), &length)) {
        return unexpected(ChunkTableFault::SizeOverflow);
    }
    // Subtracting avoids the overflow offset + length could hit: offset 90 and length 20 in a
    // 100-byte source fail because 20 > 10. An empty table passes whatever its offset.
    if (length > 0 && (entry.value_offset > source_length || length > source_length - entry.value_offset)) {
        return unexpected(ChunkTableFault::PastEnd);
    }
    return ChunkTable{entry.value_offset, used, entry.type};
}

TiffResult<std::uint64_t> chunk_table_value(ByteSource& source, const ChunkTable& table, std::uint64_t index,
                                            bool big_endian, std::uint64_t block_entries) {
    if (index >= table.entries) {
        return fail(TiffError::malformed("TIFF chunk table holds " + std::to_string(table.entries) +
                                         " entries, chunk " + std::to_string(index) + " has none"));
    }
    const std::uint64_t size = field_type_size(table.type);
    // A block of 0 entries would divide by zero below.
    block_entries = std::max<std::uint64_t>(block_entries, 1);
    // With blocks of 256, index 1000 of 1010 entries gives first 768 and count 242, the last block
    // being cut at the table's end.
    const std::uint64_t first = index / block_entries * block_entries;
    const std::uint64_t count = std::min(block_entries, table.entries - first);
    // Inside the source: locate_chunk_table checked the whole table.
    auto block = source.read(table.offset + first * size, count * size);
    if (!block) return fail(std::move(block).error());
    return read_uint(*block, (index - first) * size, static_cast<unsigned>(size), big_endian);
}

}  // namespace qv::formats::tiff
