// The structure of a cloud-optimised GeoTIFF, read without a TIFF library:
// the header, the chain of image file directories (the full-resolution
// image first, then its overviews) with the few tags a single-band tiled
// height raster needs, the locations of its tiles and its georeference.
// Classic TIFF and BigTIFF, either byte order. Every byte comes through the
// range reader; nothing is kept between calls.
//
// Hostile files: every array read is bounded by the file (a range past its
// end is refused before anything is allocated), tile location arrays are
// read no further than the image's tile grid reaches, and a chain that
// loops back on itself is refused instead of being walked again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cog/cog_error.hpp"
#include "cog/geo_reference.hpp"
#include "cog/range_reader.hpp"

namespace qv::cog {

struct IfdEntry {
    std::optional<double> nodata;
    std::optional<GeoReference> geo_reference;
    // Tile (x, y) is element x + y * tiles_across of both lists.
    std::vector<std::uint64_t> tile_offsets;
    std::vector<std::uint64_t> tile_byte_counts;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t tile_width = 256;
    std::uint32_t tile_height = 256;
    std::uint32_t level = 0;
    std::uint32_t tiles_across = 0;
    std::uint32_t tiles_down = 0;
    std::uint16_t bits_per_sample = 8;
    std::uint16_t sample_format = 1;
    std::uint16_t compression = 1;
    std::uint16_t predictor = 1;
};

struct CogHeader {
    std::vector<IfdEntry> ifds;  // at most kMaxIfds
    bool big_endian = false;
    bool is_bigtiff = false;
};

// The full-resolution image and up to twenty overviews.
inline constexpr std::size_t kMaxIfds = 21;

CogResult<CogHeader> parse_cog_header(RangeReader& reader);

struct ParsedIfd {
    IfdEntry entry;
    std::uint64_t next_offset = 0;  // 0 ends the chain
};
CogResult<ParsedIfd> parse_ifd(RangeReader& reader, std::uint64_t offset, bool big_endian, bool is_bigtiff,
                               std::uint32_t level);

// `count` values of an integer field type, widened to 64 bits (0 for other
// types), at most `cap` of them.
CogResult<std::vector<std::uint64_t>> read_offset_array(RangeReader& reader, std::uint64_t offset,
                                                        std::uint64_t count, std::uint16_t type, bool big_endian,
                                                        std::uint64_t cap = UINT64_MAX);
// `count` doubles (the field type must be DOUBLE).
CogResult<std::vector<double>> read_f64_array(RangeReader& reader, std::uint64_t offset, std::uint64_t count,
                                              std::uint16_t type, bool big_endian);

}  // namespace qv::cog
