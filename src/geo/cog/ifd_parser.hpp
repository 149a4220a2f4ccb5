// The structure of a cloud-optimised GeoTIFF as the height reader keeps it:
// the header, the chain of image file directories (the full-resolution
// image first, then its overviews) with the few tags a single-band tiled
// height raster needs, the locations of its tiles and its georeference.
// Classic TIFF and BigTIFF, either byte order. The directories, their
// entries, tag values and tile tables are read by the engine's TIFF reader
// (formats/tiff) over the range reader; what the tags mean for a height
// raster, and their defaults, are this reader's. Nothing is kept between
// calls.
//
// Hostile files: what a header claims is held against the file (a range
// past its end is refused before anything is allocated) and against what the
// reader uses: a directory holds at most kMaxIfdEntries entries, of each
// georeferencing array only the values used are read, tile location arrays
// are not read at all here (tile_table.hpp reads them a block at a time
// when tiles are fetched, no further than the image's tile grid reaches),
// and a chain that loops back on itself is refused instead of being walked
// again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/tiff/tiff_structure.hpp"
#include "geo/cog/cog_error.hpp"
#include "geo/cog/geo_reference.hpp"
#include "geo/cog/range_reader.hpp"
#include "geo/cog/tile_table.hpp"

namespace qv::geo::cog {

struct IfdEntry {
    std::optional<double> nodata;
    std::optional<GeoReference> geo_reference;
    // Tile (x, y) is entry x + y * tiles_across of both tables.
    TileTable tile_offsets;
    TileTable tile_byte_counts;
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

    // Tiles with a location in the file.
    std::uint64_t tile_count() const noexcept { return tile_offsets.entries; }
};

struct CogHeader {
    std::vector<IfdEntry> ifds;  // at most kMaxIfds
    bool big_endian = false;
    bool is_bigtiff = false;
};

// The full-resolution image and up to twenty overviews.
inline constexpr std::size_t kMaxIfds = 21;
// Entries of one directory: the TIFF reader's limit.
inline constexpr std::uint64_t kMaxIfdEntries = formats::tiff::kMaxDirectoryEntries;

CogResult<CogHeader> parse_cog_header(RangeReader& reader);

struct ParsedIfd {
    IfdEntry entry;
    std::uint64_t next_offset = 0;  // 0 ends the chain
};
CogResult<ParsedIfd> parse_ifd(RangeReader& reader, std::uint64_t offset, bool big_endian, bool is_bigtiff,
                               std::uint32_t level);

}  // namespace qv::geo::cog
