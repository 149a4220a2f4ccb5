#include "geo/cog/tile_table.hpp"

#include <algorithm>
#include <string>

#include "formats/tiff/tiff_values.hpp"

namespace qv::cog {

using tiff::field_type_size;
using tiff::read_uint;

namespace {

constexpr std::uint16_t kTypeShort = 3, kTypeLong = 4, kTypeLong8 = 16;

}  // namespace

CogResult<TileTable> locate_tile_table(std::uint64_t offset, std::uint64_t entries, std::uint16_t type,
                                       std::uint64_t file_length) {
    if (type != kTypeShort && type != kTypeLong && type != kTypeLong8) {
        return fail(CogError::invalid_ifd("tile location array uses unsupported TIFF field type " +
                                          std::to_string(type)));
    }
    // The grid bounds the entries only by 2^64 (tiles of one pixel on a
    // 2^32 - 1 pixel image): their byte length may not fit.
    std::uint64_t length = 0;
    if (__builtin_mul_overflow(entries, field_type_size(type), &length)) {
        return fail(CogError::invalid_ifd("tile location array size overflow"));
    }
    if (length > 0 && (offset > UINT64_MAX - length || offset + length > file_length)) {
        return fail(CogError::invalid_range(offset, length, file_length));
    }
    return TileTable{offset, entries, type};
}

CogResult<std::uint64_t> read_tile_table_value(RangeReader& reader, const TileTable& table, std::uint64_t index,
                                               bool big_endian) {
    if (index >= table.entries) {
        return fail(CogError::invalid_ifd("tile location " + std::to_string(index) + " lies past the " +
                                          std::to_string(table.entries) + " the array holds"));
    }
    const std::uint64_t size = field_type_size(table.type);
    const std::uint64_t first = index / kTileTableBlockEntries * kTileTableBlockEntries;
    const std::uint64_t count = std::min(kTileTableBlockEntries, table.entries - first);
    // Inside the file: locate_tile_table checked the whole table.
    auto block = reader.read_range(table.offset + first * size, count * size);
    if (!block) return fail(std::move(block).error());
    return read_uint(*block, (index - first) * size, static_cast<unsigned>(size), big_endian);
}

}  // namespace qv::cog
