// One open cloud-optimised GeoTIFF of heights, local or over HTTP: its IFD
// records, its footprint on WGS 84, plain reads of stored tiles through the
// decoded-tile cache, and covered reads of global quadtree tiles resampled
// from the level that just resolves them. Immutable once opened; shared by
// several threads, whose reads meet only in the caches (each with its own
// lock). Every read blocks the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geo/cog/cog_error.hpp"
#include "geo/cog/ifd_parser.hpp"
#include "geo/cog/range_reader.hpp"
#include "geo/cog/source_crs.hpp"
#include "geo/cog/tile_cache.hpp"
#include "geo/height_tiles/tile_id.hpp"
#include "geo/height_tiles/tile_reader.hpp"

namespace qv::geo::cog {

struct CogOpenOptions {
    std::optional<std::filesystem::path> cache_dir;
    // Decoded tiles, in MiB.
    std::uint32_t cache_size_mb = 256;
    // The in-memory byte-range cache and, with a folder, the disk cache.
    std::uint32_t cache_budget_mb = 256;
};

// A decoded tile is refused above this size before anything is allocated:
// a hostile IFD must not make one tile cost gigabytes.
inline constexpr std::uint64_t kMaxDecodedTileBytes = 256ull << 20;

class CogHeightReader final : public height_tiles::HeightReader {
public:
    // "file://PATH" or a plain path is a local file; any other "SCHEME://"
    // source goes to the HTTP range reader.
    static CogResult<std::shared_ptr<CogHeightReader>> open(const std::string& source, const CogOpenOptions& options);

    const CogHeader& header() const noexcept { return header_; }
    // (west, south, east, north) in degrees on WGS 84.
    const std::array<double, 4>& bounds() const noexcept { return bounds_; }
    const RangeReader& range_reader() const noexcept { return *range_reader_; }
    const CogTileCache& tile_cache() const noexcept { return *tile_cache_; }

    // The IFD record of level `lod` (0 = full resolution, then the
    // overviews in chain order).
    CogResult<const IfdEntry*> ifd_for_lod(std::uint32_t lod) const;

    // Tile (x, y) of one IFD record, whole (edge tiles include the stored
    // area beyond the image): tile_width x tile_height heights.
    CogResult<std::vector<float>> read_physical_tile(const IfdEntry& ifd, std::uint32_t x, std::uint32_t y) const;
    // The same on the IFD of level `lod`; a tile off the grid is
    // TileNotFound with the requested lod.
    CogResult<std::vector<float>> read_tile(std::uint32_t x, std::uint32_t y, std::uint32_t lod) const;

    // Global quadtree tile `tile` sampled width x height (first row on the
    // north edge) with its coverage plane: 255 where the file backs the
    // sample, 0 (height 0.0) where it does not.
    CogResult<height_tiles::HeightRead> read_height_tile_covered(const height_tiles::TileId& tile,
                                                                 std::uint32_t width, std::uint32_t height) const;
    CogResult<std::vector<float>> read_height_tile(const height_tiles::TileId& tile, std::uint32_t width,
                                                   std::uint32_t height) const;

    Result<std::vector<float>> read_result(const height_tiles::WorldBounds& bounds, const height_tiles::TileId& tile,
                                           std::uint32_t columns, std::uint32_t rows, float extent_x,
                                           float extent_y) const override;
    Result<height_tiles::HeightRead> read_covered_result(const height_tiles::WorldBounds& bounds,
                                                         const height_tiles::TileId& tile, std::uint32_t columns,
                                                         std::uint32_t rows, float extent_x,
                                                         float extent_y) const override;

private:
    CogHeightReader(std::shared_ptr<RangeReader> range_reader, CogHeader header, std::size_t georeferenced,
                    SourceCrs crs, std::array<double, 4> bounds, std::uint64_t tile_cache_budget);
    CogResult<std::vector<float>> fetch_tile(const IfdEntry& ifd, std::uint32_t x, std::uint32_t y,
                                             std::uint32_t reported_lod) const;

    std::shared_ptr<RangeReader> range_reader_;
    CogHeader header_;
    std::size_t georeferenced_;  // index of the IFD whose georeference and size place the image
    SourceCrs crs_;
    std::array<double, 4> bounds_;
    std::shared_ptr<CogTileCache> tile_cache_;
};

}  // namespace qv::geo::cog
