// Tile addressing of longitude/latitude points in the global planetary tile
// scheme, the coarse context tiles the streaming keeps resident around a
// target, ground sizes of tiles, and the two texts a scene's source and
// coverage failures read as.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "geo/height_tiles/tile_id.hpp"

namespace qv::terrain::globe_scene {

inline constexpr double kEarthRadiusM = 6371000.0;
inline constexpr double kDegToRad = 0.017453292519943295;

// The tile of `level` (below 32) holding the point: columns from -180
// degrees east, rows from +90 degrees south; longitude 180 and latitude -90
// fall into the last column and row, NaN into the first.
geo::height_tiles::TileId target_tile(std::uint32_t level, double lon, double lat);

// Tiles of the finest level at or below `level` - 3 on which the bounds
// (west, south, east, north) touch at most 256 tiles, the target's tile first
// and the rest by (distance², row, column). Empty for degenerate or
// non-finite bounds.
std::vector<geo::height_tiles::TileId> context_tiles(const std::array<double, 4>& bounds, std::uint32_t level, double lon,
                                                double lat);

// The larger of the east-west extent at `lat` and the north-south extent of
// the bounds in metres (a NaN side ignored), clamped to [1000, 100000].
double clamped_ground_span_m(const std::array<double, 4>& bounds, double lat);

// "(-180.0, -90.0, 180.0, 90.0)": every number with a decimal point.
std::string debug_bounds(const std::array<double, 4>& bounds);

// "target {name} at ({lon}, {lat}) is outside georeferenced coverage
// {bounds:?} of COG source {source}".
std::string coverage_error_text(std::string_view source, std::string_view target_name,
                                const std::array<double, 4>& bounds, double lon, double lat);
// "failed to open RIDEV COG source {source} for target {name} at ({lon},
// {lat}): {detail}".
std::string source_error_text(std::string_view source, std::string_view target_name, double lon, double lat,
                              std::string_view detail);

}  // namespace qv::terrain::globe_scene
