// A digital elevation model of an area from Terrarium tiles: the web tiles
// covering the area at one zoom, each taken from the tile folder when it is
// there, else downloaded by the caller's URL template and stored; decoded,
// joined into one float32 raster with NaN where tiles are missing, and
// described tile by tile in a manifest. No server is built in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::terrarium {

// The grid a mosaic is handed out on. Web tiles are square in Web Mercator:
// their rows are evenly spaced in its metres, not in latitude.
enum class TerrariumGrid : std::uint8_t {
    // EPSG:3857 with the tiles' own transform, the cells as decoded.
    WebMercator,
    // EPSG:4326 over the same tiles, rows evenly spaced in latitude: each
    // row interpolated linearly between the two mosaic rows around its
    // centre's latitude (the nearer one where the other is NaN).
    Geographic,
};

struct TerrariumRequest {
    // Degrees of longitude and latitude; left above right crosses the
    // antimeridian.
    gis::Bounds bounds;
    TerrariumGrid grid = TerrariumGrid::WebMercator;
    std::uint64_t zoom = 0;
    std::optional<std::filesystem::path> tile_dir;
    std::optional<std::string> url_template;
};

struct TerrariumManifestEntry {
    std::uint8_t z = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    // The tile file; the URL's text when there is no tile folder.
    std::filesystem::path path;
    // "hit", "fetched" or "missing_tile".
    std::string status;
};

struct TerrariumDem {
    // (1, H, W) float32.
    gis::RasterArray array;
    // The placed tiles' own extent, in EPSG:3857 or EPSG:4326 by the
    // request's grid; columns east of the antimeridian of a cover that
    // crosses it read past the world's east edge (x past 20037508.34 m,
    // longitudes past 180).
    gis::RasterInfo info;
    // Tiles in the cover, placed or not.
    std::size_t tile_count = 0;
    std::vector<TerrariumManifestEntry> manifest;
    std::vector<gis::RasterWarning> warnings;
};

// One download: the body of the URL, or the error that stopped it. The
// caller decides how the wait is spent (the Python layer releases its lock).
using TerrariumDownload = std::function<gis::GisResult<std::vector<std::uint8_t>>(const std::string& url)>;

// Checks first, in this order: a tile folder or a template (InvalidRaster
// "cache_miss: build_terrarium_dem requires cache_dir with explicit cached
// tiles or url_template"), the template's placeholders, finite bounds with
// top above bottom (InvalidBounds), the cover (an empty one, or no tile
// placed at all: InvalidRaster "missing_tile: no cached Terrarium tiles were
// available"). A tile file that cannot be read or decoded, a downloaded tile
// that does not decode and a tile that cannot be stored end the call; a
// failed download only leaves its tile out, with a "missing_tile" warning,
// and any tile left out adds "partial_mosaic" at the end. Decoded tiles
// are held until joined, so together they may hold at most the mosaic's
// cell limit (InvalidArgument beyond it).
gis::GisResult<TerrariumDem> build_terrarium_dem(const TerrariumRequest& request, const TerrariumDownload& download);

}  // namespace qv::geo::terrarium
