// Reading LAS point-cloud files: the public header and then the point
// records in file order. Every count, size and offset the header declares is
// checked against the length of the file before anything is allocated or
// read, so a hostile header cannot ask for more memory than the file could
// fill. Compressed (LAZ) files of every point format are decoded chunk by
// chunk with the engine's own LAZ decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "formats/files/regular_file.hpp"
#include "formats/laz/laz_vlr.hpp"
#include "formats/laz/layered_chunk_decoder.hpp"
#include "formats/laz/pointwise_chunk_decoder.hpp"
#include "formats/las/point_column.hpp"

namespace qv::formats::las {

// The refusal of a compressed file without its compression record.
inline constexpr std::string_view kLazWithoutVlrText = "LAZ-compressed file has no laszip VLR";

struct LasHeader {
    std::uint8_t version_major = 1;
    std::uint8_t version_minor = 2;
    std::uint8_t point_format = 0;
    std::uint16_t header_size = 0;
    std::uint16_t record_length = 0;
    std::uint32_t point_data_offset = 0;
    std::uint64_t point_count = 0;
    std::array<double, 3> scale{1.0, 1.0, 1.0};
    std::array<double, 3> offset{0.0, 0.0, 0.0};
    // Bounds as the header states them (x, y, z in file axes); not checked
    // against the points.
    std::array<double, 3> min{0.0, 0.0, 0.0};
    std::array<double, 3> max{0.0, 0.0, 0.0};
    // Point formats 2, 3, 5, 7, 8 and 10 carry 16-bit red, green, blue.
    bool has_color = false;
    // The top bits of the stored format byte: the records are LAZ chunks.
    bool compressed = false;
    std::uint32_t vlr_count = 0;
};

struct LasPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::uint16_t intensity = 0;
    // The class number: the low five bits of byte 15 for formats 0 to 5,
    // byte 16 for the later formats.
    std::uint8_t classification = 0;
    std::optional<std::array<std::uint16_t, 3>> rgb;
};

// The first points of a file as columns: x, y, z three per point as stored
// (coordinate() gives them in world units), intensity and class number one
// per point. The stored integers take half the memory of the doubles they
// make, and a whole file's columns are written once and read once.
struct LasPointColumns {
    PointColumn<std::int32_t> coords;
    std::array<double, 3> scale{1.0, 1.0, 1.0};
    std::array<double, 3> offset{0.0, 0.0, 0.0};
    // Axis `axis` (0 to 2) of point `point`, in world units.
    double coordinate(std::size_t point, std::size_t axis) const noexcept {
        return coords[3 * point + axis] * scale[axis] + offset[axis];
    }
    PointColumn<std::uint16_t> intensities;
    PointColumn<std::uint8_t> classifications;
    // Whether any point read carries a colour.
    bool has_rgb = false;
};

// Bytes a record of the point format needs at least, 0 for a format that
// does not exist (the record length may add extra bytes after them).
std::uint16_t min_record_length(std::uint8_t point_format) noexcept;

// Decodes a complete header from its first bytes (at least 227) for a file
// of `file_size` bytes.
Result<LasHeader> parse_header(const std::vector<std::uint8_t>& bytes, std::uint64_t file_size);

// One point record (record_length bytes) under the header's scale and offset.
LasPoint decode_point(const LasHeader& header, const std::uint8_t* record) noexcept;

class LasReader;

// Reads up to `limit` points in file order from where the reader stands,
// stopping early at the end of the points. A compressed file's count cannot
// be checked against its length, so past a first slice the columns grow
// with the points read rather than being sized by the count at once.
Result<LasPointColumns> read_point_columns(LasReader& reader, std::uint64_t limit);

class LasReader {
public:
    // Opens a regular file (no FIFOs or devices) and reads its header.
    static Result<LasReader> open(std::string_view path);

    const LasHeader& header() const noexcept { return header_; }
    // The next point in file order; past the last declared point, or when
    // the file can no longer be read, an error.
    Result<LasPoint> read_point();
    // The next record as stored (decompressed for LAZ files), record_length
    // bytes, valid until the next read.
    Result<std::span<const std::uint8_t>> read_record();
    // The next records as stored, back to back: at least one and at most
    // `max` (> 0), as many as are decoded ahead, valid until the next read.
    // A column reader walks them without a call per record.
    Result<std::span<const std::uint8_t>> read_records(std::size_t max);
    std::uint64_t points_read() const noexcept { return next_; }

private:
    LasReader(files::RegularFile file, LasHeader header) : file_(std::move(file)), header_(header) {}
    Result<void> refill();
    Result<void> open_compressed();
    Result<void> refill_compressed();
    Result<void> refill_pointwise();

    files::RegularFile file_;
    LasHeader header_;
    std::uint64_t next_ = 0;
    // Whole records read ahead, so a file is read in large slices.
    std::vector<std::uint8_t> buffer_;
    std::size_t buffered_records_ = 0;
    std::size_t buffer_index_ = 0;
    // Compressed files: the items and the chunks (file offset, byte size,
    // point count) from the chunk table.
    laz::LazVlr laz_;
    struct Chunk {
        std::uint64_t offset = 0, size = 0, points = 0;
    };
    std::vector<Chunk> chunks_;
    std::size_t next_chunk_ = 0;
    // The chunk being decoded point by point, a batch of records at a time
    // (a file without chunks is one chunk of all its points).
    std::optional<laz::PointwiseChunkDecoder> pointwise_;
    std::uint64_t pointwise_decoded_ = 0;
    // The layered chunk being decoded, a batch of records at a time too: a
    // chunk's point count is the file's word and arithmetic coding has no
    // floor of bytes per point, so a small chunk may claim billions. The
    // decoder reads from the chunk's bytes, kept here.
    std::vector<std::uint8_t> layered_bytes_;
    std::optional<laz::LayeredChunkDecoder> layered_;
    std::uint64_t layered_left_ = 0, layered_decoded_ = 0;

    Result<void> refill_layered();
};

}  // namespace qv::formats::las
