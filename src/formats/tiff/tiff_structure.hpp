// The byte layout of a TIFF, decoded from bytes already read: the header
// (byte order, classic or BigTIFF, the first directory's offset) and the
// entries of one image file directory. No I/O here, so that every reader of
// TIFF bytes (a local file, a range reader of a cloud-optimised GeoTIFF)
// shares one decoding and differs only in how it fetches the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/tiff/tiff_error.hpp"

namespace qv::formats::tiff {

struct TiffHeader {
    bool big_endian = false;
    bool bigtiff = false;
    std::uint64_t first_directory = 0;
};

// Bytes that hold every header: 8 for classic TIFF, 16 for BigTIFF.
inline constexpr std::uint64_t kHeaderBytes = 16;

// "Header too short", "Invalid byte order", "Invalid magic number: 44",
// "BigTIFF header too short for first IFD offset" (all Malformed).
TiffResult<TiffHeader> parse_header(std::span<const std::uint8_t> bytes);

// The widths of a directory's parts in either flavour.
struct DirectoryShape {
    std::uint64_t count_width;   // the entry count before the entries
    std::uint64_t entry_size;
    std::uint64_t word;          // an offset, and the inline value field
    std::uint64_t value_field;   // where the value field starts in an entry
};
DirectoryShape directory_shape(bool bigtiff);

// An image has a few dozen tags: a directory claiming thousands more is an
// offset that points at something else, not a directory to read through.
inline constexpr std::uint64_t kMaxDirectoryEntries = 4096;

struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    // Where the values are: inside the entry itself when they fit its value
    // field, else the offset the field holds.
    std::uint64_t value_offset = 0;
    // The first value as an unsigned integer, decoded from the entry itself
    // (0 for types that are not integers).
    std::uint64_t first_value = 0;
};

// The entries of a directory whose table (entries and the next-directory
// offset after them) starts at file offset `table_start`.
std::vector<TiffEntry> parse_entries(std::span<const std::uint8_t> table, std::uint64_t entry_count,
                                     std::uint64_t table_start, const TiffHeader& header);
// The offset of the next directory, stored after the entries (0 ends the chain).
std::uint64_t next_directory_offset(std::span<const std::uint8_t> table, std::uint64_t entry_count,
                                    const TiffHeader& header);

// TIFF field types by number.
namespace field_type {
inline constexpr std::uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6,
                               kUndefined = 7, kSShort = 8, kSLong = 9, kSRational = 10, kFloat = 11,
                               kDouble = 12, kIfd = 13, kLong8 = 16, kSLong8 = 17, kIfd8 = 18;
}

}  // namespace qv::formats::tiff
