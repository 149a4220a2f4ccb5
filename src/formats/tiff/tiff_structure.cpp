/*
 * Decodes headers and directory tables from bytes the caller has fetched, for both the classic and
 * the BigTIFF layout. The header fixes the byte order and the flavour, and the later calls need
 * both; directory_shape turns the flavour into the widths that they step by. Fields lying past the
 * supplied bytes read as 0.
 */
#include "formats/tiff/tiff_structure.hpp"

#include <string>

#include "formats/tiff/tiff_values.hpp"

namespace qv::formats::tiff {

namespace {

// Stops at the maximum instead of wrapping. A count of 2^61 with 8-byte values would wrap to 0 and
// pass for a value stored inside the entry.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

}  // namespace

TiffResult<TiffHeader> parse_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) return fail(TiffError::malformed("Header too short"));
    TiffHeader header;
    if (bytes[0] == 'I' && bytes[1] == 'I') {
        header.big_endian = false;
    } else if (bytes[0] == 'M' && bytes[1] == 'M') {
        header.big_endian = true;
    } else {
        return fail(TiffError::malformed("Invalid byte order"));
    }
    // The byte order has to be known first, as the magic number is itself stored in it.
    const std::uint16_t magic = read_u16(bytes, 2, header.big_endian);
    if (magic == 42) {
        header.first_directory = read_u32(bytes, 4, header.big_endian);
    } else if (magic == 43) {
        // The 64-bit offset occupies bytes 8 to 15, so the 8 bytes checked at the top are not
        // enough here.
        if (bytes.size() < 16) return fail(TiffError::malformed("BigTIFF header too short for first IFD offset"));
        header.bigtiff = true;
        header.first_directory = read_u64(bytes, 8, header.big_endian);
    } else {
        return fail(TiffError::malformed("Invalid magic number: " + std::to_string(magic)));
    }
    return header;
}

DirectoryShape directory_shape(bool bigtiff) {
    // The value field follows tag, type and count: 2 + 2 + 4 = 8 bytes in classic TIFF, 2 + 2 + 8
    // = 12 in BigTIFF.
    return bigtiff ? DirectoryShape{8, 20, 8, 12} : DirectoryShape{2, 12, 4, 8};
}

std::vector<TiffEntry> parse_entries(std::span<const std::uint8_t> table, std::uint64_t entry_count,
                                     std::uint64_t table_start, const TiffHeader& header) {
    const DirectoryShape shape = directory_shape(header.bigtiff);
    const bool be = header.big_endian;
    std::vector<TiffEntry> entries;
    // Memory is reserved from the count alone, so the caller must have limited it beforehand.
    entries.reserve(static_cast<std::size_t>(entry_count));
    for (std::uint64_t i = 0; i < entry_count; ++i) {
        const std::uint64_t at = i * shape.entry_size;
        TiffEntry entry;
        entry.tag = read_u16(table, at, be);
        entry.type = read_u16(table, at + 2, be);
        entry.count = header.bigtiff ? read_u64(table, at + 4, be) : read_u32(table, at + 4, be);
        const std::uint64_t field = at + shape.value_field;
        switch (entry.type) {
            case field_type::kByte:
            case field_type::kAscii:
            case field_type::kUndefined: entry.first_value = read_uint(table, field, 1, be); break;
            // Small values sit at the front of the field, so the width matters: a big-endian short
            // of 7 read as four bytes would give 458752.
            case field_type::kShort: entry.first_value = read_u16(table, field, be); break;
            case field_type::kLong8:
            case field_type::kIfd8: entry.first_value = read_u64(table, field, be); break;
            default: entry.first_value = read_u32(table, field, be); break;
        }
        const std::uint64_t bytes = saturating_mul(entry.count, field_type_size(entry.type));
        // With a classic table at offset 10, the second entry's field starts at 12 + 8 = 20. Two
        // shorts fit its 4 bytes, so their offset is 30; three need 6 bytes, so the field is read
        // as an offset.
        entry.value_offset = bytes <= shape.word ? table_start + field
                                                 : read_uint(table, field, static_cast<unsigned>(shape.word), be);
        entries.push_back(entry);
    }
    return entries;
}

std::uint64_t next_directory_offset(std::span<const std::uint8_t> table, std::uint64_t entry_count,
                                    const TiffHeader& header) {
    const DirectoryShape shape = directory_shape(header.bigtiff);
    // The table begins after the entry count, so three classic entries put this offset at byte 36.
    // A table that ends too early yields 0, the same as the end of the chain.
    return read_uint(table, entry_count * shape.entry_size, static_cast<unsigned>(shape.word), header.big_endian);
}

}  // namespace qv::formats::tiff
