// The XYZ web map tiles (zoom z, column x from the west, row y from the
// north, on the spherical Web Mercator projection) that cover a rectangle
// at one zoom level. A rectangle whose west lies east of its east crosses
// the antimeridian and is covered in two pieces; latitudes beyond what
// Mercator shows are clamped (with a warning and a degradation record); no
// tile is listed twice, and the list is sorted by column, then row.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::web_tiles {

// The highest zoom level covered.
inline constexpr std::uint64_t kMaxSlippyZoom = 24;
// The latitude limit applied to requests, in degrees. Tile edges reach the
// slightly smaller latitude atan(sinh(pi)).
inline constexpr double kSlippyLatitudeLimit = 85.05112878;
// The sphere of Web Mercator, in metres.
inline constexpr double kWebMercatorRadius = 6378137.0;
// Every tile is a record in memory and the caller fetches each one, so a
// cover is refused before it is listed when it would hold more tiles than
// this (the world at zoom 10 holds 1048576).
inline constexpr std::uint64_t kMaxSlippyCoverTiles = std::uint64_t{1} << 20;

struct SlippyTile {
    // West, south, east, north.
    std::array<double, 4> bounds_wgs84{};
    std::array<double, 4> bounds_web_mercator{};
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint8_t z = 0;
};

struct SlippyTileIndex {
    // The canonical label of the CRS the bounds were given in.
    std::string crs;
    std::vector<SlippyTile> tiles;
    // Empty, or the one latitude-clamp warning.
    std::vector<gis::RasterWarning> warnings;
    // West and east as given (or transformed), south and north clamped.
    std::array<double, 4> bounds_wgs84{};
    bool antimeridian_split = false;
    std::uint8_t zoom = 0;
};

// Bounds are (left, bottom, right, top) in the CRS's units; only EPSG:4326
// and EPSG:3857 (brought to degrees through its four corners) are covered.
// Errors: InvalidArgument "invalid_argument: zoom must be an integer in
// 0..24"; BackendUnavailable "backend_unavailable: proj feature required to
// transform tile bounds CRS"; InvalidBounds "invalid_bounds: latitude must
// be finite and within [-90, 90]" and "invalid_bounds: bounds must be
// ordered as (left, bottom, right, top)" (equal west and east, or nothing
// left after the clamp); InvalidArgument "invalid_argument: tile cover
// would hold more than 1048576 tiles".
// The column holding a longitude at a zoom (clamped to the grid), and the
// west edge of a column and north edge of a row in degrees. A column past
// the grid's last one gives a longitude past 180 (the edge continues
// east across the antimeridian); row n is the grid's south edge.
std::uint32_t slippy_column(double longitude, std::uint8_t zoom);
double slippy_column_longitude(std::uint64_t x, std::uint8_t zoom);
double slippy_row_latitude(std::uint64_t y, std::uint8_t zoom);

gis::GisResult<SlippyTileIndex> slippy_tiles(const gis::Bounds& bounds, std::uint64_t zoom, const geo::crs::CrsSpec& crs);

}  // namespace qv::geo::web_tiles
