// One image file directory read through a byte source: every entry is
// known, no value is read until it is asked for. The entry count is held
// to kMaxDirectoryEntries and the table to the source's length before the
// table is read, so a few bytes claiming 2^40 entries cost nothing. And the
// chain of directories every reader of a TIFF walks, one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "formats/tiff/byte_source.hpp"
#include "formats/tiff/tiff_structure.hpp"

namespace qv::formats::tiff {

class TiffDirectory {
public:
    std::uint64_t offset() const noexcept { return offset_; }
    std::uint64_t next_offset() const noexcept { return next_offset_; }
    const std::vector<TiffEntry>& entries() const noexcept { return entries_; }
    // The entry of `tag`, or null; the first one when a file repeats a tag.
    const TiffEntry* find(std::uint16_t tag) const noexcept;

private:
    friend TiffResult<TiffDirectory> read_directory(ByteSource&, const TiffHeader&, std::uint64_t);
    std::uint64_t offset_ = 0;
    std::uint64_t next_offset_ = 0;
    std::vector<TiffEntry> entries_;
};

TiffResult<TiffDirectory> read_directory(ByteSource& source, const TiffHeader& header, std::uint64_t offset);

// The directories of a file in chain order from the header's first one,
// each read when it is reached. A chain that comes back to a directory
// already read is refused ("IFD chain loops back to offset 16") instead of
// being walked again. The source is borrowed and must outlive the chain.
class TiffDirectoryChain {
public:
    TiffDirectoryChain(ByteSource& source, const TiffHeader& header)
        : source_(&source), header_(header), pending_(header.first_directory) {}

    const TiffHeader& header() const noexcept { return header_; }
    // The next directory, or nothing once an offset of 0 ends the chain.
    TiffResult<std::optional<TiffDirectory>> next();

private:
    ByteSource* source_;
    TiffHeader header_;
    std::uint64_t pending_;
    std::set<std::uint64_t> visited_;
};

// "IFD at offset 16 declares 5000 entries, more than the 4096 a directory
// may hold", or nothing for a count within the limit.
std::optional<std::string> entry_count_refusal(std::uint64_t offset, std::uint64_t entry_count);

// A tag's values, read whole and held with the byte order to decode them.
struct TiffValue {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::vector<std::uint8_t> bytes;
    bool big_endian = false;

    // Integer types only (BYTE, SHORT, LONG, LONG8 and the IFD offsets);
    // other types are a Malformed error naming the tag.
    TiffResult<std::vector<std::uint64_t>> unsigned_list() const;
    // As above, each value fitting 16 bits.
    TiffResult<std::vector<std::uint16_t>> u16_list() const;
    // The first value, fitting 16 bits; a value with none is an error.
    TiffResult<std::uint16_t> u16() const;
    TiffResult<std::uint32_t> u32() const;
    // Floating types, integer types and rationals as doubles.
    TiffResult<std::vector<double>> doubles() const;
    // The bytes of an ASCII value as they are (NULs included); any other
    // type is an error.
    TiffResult<std::string> ascii() const;
};

// A tag value larger than this is not metadata the reader needs whole.
inline constexpr std::uint64_t kMaxTagValueBytes = 64ull << 20;

// The values of `entry`: their byte length is checked for overflow, against
// the source's length and against kMaxTagValueBytes before anything is read.
TiffResult<TiffValue> read_value(ByteSource& source, const TiffEntry& entry, bool big_endian);
// The same for no more than its first `max_values` values (the value's count
// says how many were read): a tag claiming far more values than a reader
// uses costs only what is used.
TiffResult<TiffValue> read_leading_values(ByteSource& source, const TiffEntry& entry, bool big_endian,
                                          std::uint64_t max_values);

}  // namespace qv::formats::tiff
