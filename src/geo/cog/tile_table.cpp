/*
 * Wraps the TIFF reader's chunk tables for COG use: one function locates an array of tile
 * locations, the other reads single values from it through the range reader. Both translate the
 * TIFF layer's faults into CogError.
 */
#include "geo/cog/tile_table.hpp"

#include <string>

#include "formats/tiff/tiff_values.hpp"
#include "geo/cog/range_byte_source.hpp"

namespace qv::geo::cog {

CogResult<TileTable> locate_tile_table(const formats::tiff::TiffEntry& entry, std::uint64_t used, std::uint64_t file_length) {
    auto table = formats::tiff::locate_chunk_table(entry, used, file_length);
    if (table) return *table;
    switch (table.error()) {
        case formats::tiff::ChunkTableFault::UnsupportedType:
            return fail(CogError::invalid_ifd("tile location array uses unsupported TIFF field type " +
                                              std::to_string(entry.type)));
        case formats::tiff::ChunkTableFault::SizeOverflow:
            return fail(CogError::invalid_ifd("tile location array size overflow"));
        case formats::tiff::ChunkTableFault::PastEnd: break;
    }
    // Reached only for PastEnd. The error reports the span the values would take: 100 used values
    // of an 8-byte type give a length of 800.
    return fail(CogError::invalid_range(entry.value_offset, used * formats::tiff::field_type_size(entry.type), file_length));
}

CogResult<std::uint64_t> read_tile_table_value(RangeReader& reader, const TileTable& table, std::uint64_t index,
                                               bool big_endian) {
    if (index >= table.entries) {
        return fail(CogError::invalid_ifd("tile location " + std::to_string(index) + " lies past the " +
                                          std::to_string(table.entries) + " the array holds"));
    }
    RangeByteSource source(reader);
    // The read covers an aligned block of values, so index 700 brings in 512 to 1023 where the
    // table reaches that far.
    auto value = formats::tiff::chunk_table_value(source, table, index, big_endian, kTileTableBlockEntries);
    if (!value) return fail(cog_error(value.error(), source));
    return *value;
}

}  // namespace qv::geo::cog
