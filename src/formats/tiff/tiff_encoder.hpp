// The engine's TIFF writer: one classic little-endian image in strips. The
// header goes first with a zero directory pointer, the strips follow from
// byte 8 as they are appended, and finishing writes the tag values that do
// not fit an entry (ascending tag order), then the directory, and points
// the header at it. Nothing is padded: readers follow offsets, and the
// layout stays exactly what was appended. Entries are held in memory keyed
// by tag, so they can be added in any order and come out sorted.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "formats/files/output_file.hpp"
#include "formats/tiff/strip_compression.hpp"
#include "formats/tiff/tiff_structure.hpp"
#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::formats::tiff {

// The text of every refusal that a 32-bit offset, a 32-bit count or the
// 16-bit entry count of a classic TIFF cannot hold.
inline constexpr std::string_view kSizeLimitsExceeded = "Platform or format size limits exceeded";

struct EncodedEntry {
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> bytes;  // little-endian values
};

// The entries of the directory being built. Adding a tag again replaces it.
class DirectoryBuilder {
public:
    Result<void> add(std::uint16_t tag, std::uint16_t type, std::uint64_t count, std::vector<std::uint8_t> bytes);
    Result<void> add_shorts(std::uint16_t tag, std::span<const std::uint16_t> values);
    Result<void> add_longs(std::uint16_t tag, std::span<const std::uint32_t> values);
    Result<void> add_doubles(std::uint16_t tag, std::span<const double> values);
    Result<void> add_rational(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator);
    // The text and one NUL; refused unless every byte is ASCII other than NUL.
    Result<void> add_ascii(std::uint16_t tag, std::string_view text);

    const std::map<std::uint16_t, EncodedEntry>& entries() const noexcept { return entries_; }
    const EncodedEntry* find(std::uint16_t tag) const;

private:
    std::map<std::uint16_t, EncodedEntry> entries_;
};

class TiffEncoder {
public:
    // Writes the 8-byte header ("II", 42, directory pointer 0) at the start
    // of the file, which must stay open while the encoder is used.
    static Result<TiffEncoder> begin(formats::files::OutputFile& file);

    std::uint64_t position() const noexcept { return position_; }
    DirectoryBuilder& directory() noexcept { return directory_; }

    // Appends one strip, compressed on its own, and records its offset and
    // stored size; both must fit 32 bits.
    Result<void> append_strip(StripCompression compression, std::span<const std::uint8_t> samples);
    // Appends one strip whose stored bytes were made already (compressed
    // beforehand, on other threads), with the same records and limits.
    Result<void> append_stored_strip(std::span<const std::uint8_t> stored);
    // Zero bytes up to the next multiple of `alignment`.
    Result<void> pad_to(std::uint64_t alignment);

    // Adds StripOffsets and StripByteCounts, writes the out-of-line values
    // and the directory, and stores the directory's offset in the header.
    Result<void> finish();

private:
    explicit TiffEncoder(formats::files::OutputFile& file) : file_(&file) {}
    Result<void> append(std::span<const std::uint8_t> bytes);

    formats::files::OutputFile* file_;
    std::uint64_t position_ = 0;
    DirectoryBuilder directory_;
    std::vector<std::uint32_t> strip_offsets_;
    std::vector<std::uint32_t> strip_byte_counts_;
};

}  // namespace qv::formats::tiff
