#include "geo/terrarium/terrarium_builder.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine.hpp"
#include "geo/terrarium/terrarium_decode.hpp"
#include "geo/terrarium/terrarium_mosaic.hpp"
#include "geo/terrarium/terrarium_tile_source.hpp"
#include "geo/web_tiles/slippy_tiles.hpp"

namespace qv::geo::terrarium {

namespace {

gis::GisError no_tiles() {
    return gis::GisError::invalid_raster("missing_tile: no cached Terrarium tiles were available");
}

// The smallest tile the builder meets in practice: the standard 256 x 256.
constexpr std::uint64_t kLeastTileCells = 256 * 256;

gis::GisError mosaic_too_large() {
    return gis::GisError::invalid_argument("invalid_argument: Terrarium tiles exceed " + std::to_string(kMaxMosaicCells) +
                                           " cells");
}

// The placed tiles' span in tile units: columns [west, east), rows
// [north, south).
struct TileSpan {
    std::uint64_t west, east, north, south;
};

TileSpan placed_span(const std::vector<PlacedTile>& tiles) {
    TileSpan span{tiles.front().column, tiles.front().column + 1, tiles.front().y, std::uint64_t{tiles.front().y} + 1};
    for (const PlacedTile& tile : tiles) {
        span.west = std::min(span.west, tile.column);
        span.east = std::max(span.east, tile.column + 1);
        span.north = std::min<std::uint64_t>(span.north, tile.y);
        span.south = std::max<std::uint64_t>(span.south, std::uint64_t{tile.y} + 1);
    }
    return span;
}

// Half the Web Mercator world's width in metres: π times the sphere's radius.
constexpr double kHalfWorld = 20037508.342789244;

// Tile edges in Web Mercator metres: exact multiples of the tile size.
gis::Bounds mercator_extent(const TileSpan& span, std::uint8_t zoom) {
    const double tile = 2.0 * kHalfWorld / static_cast<double>(std::uint64_t{1} << zoom);
    return {static_cast<double>(span.west) * tile - kHalfWorld, kHalfWorld - static_cast<double>(span.south) * tile,
            static_cast<double>(span.east) * tile - kHalfWorld, kHalfWorld - static_cast<double>(span.north) * tile};
}

gis::Bounds geographic_extent(const TileSpan& span, std::uint8_t zoom) {
    return {web_tiles::slippy_column_longitude(span.west, zoom), web_tiles::slippy_row_latitude(span.south, zoom),
            web_tiles::slippy_column_longitude(span.east, zoom), web_tiles::slippy_row_latitude(span.north, zoom)};
}

// The mosaic's rows (evenly spaced in Web Mercator y over `mercator`) taken
// to rows evenly spaced in latitude over `geographic`, the same count.
gis::RasterArray rows_to_latitude(const gis::RasterArray& mosaic, const gis::Bounds& mercator, const gis::Bounds& geographic) {
    const std::size_t height = mosaic.height();
    const std::size_t width = mosaic.width();
    const std::vector<float>& in = *mosaic.data().get<float>();
    std::vector<float> out(in.size());
    const double row_metres = (mercator.top - mercator.bottom) / static_cast<double>(height);
    const double row_degrees = (geographic.top - geographic.bottom) / static_cast<double>(height);
    const double last = static_cast<double>(height - 1);
    for (std::size_t j = 0; j < height; ++j) {
        const double lat = geographic.top - (static_cast<double>(j) + 0.5) * row_degrees;
        const double y = 6378137.0 * std::asinh(std::tan(lat * 0.017453292519943295));
        const double r = std::clamp((mercator.top - y) / row_metres - 0.5, 0.0, last);
        const std::size_t r0 = static_cast<std::size_t>(r);
        const std::size_t r1 = std::min(r0 + 1, height - 1);
        const float t = static_cast<float>(r - static_cast<double>(r0));
        const float* a = in.data() + r0 * width;
        const float* b = in.data() + r1 * width;
        float* row = out.data() + j * width;
        for (std::size_t i = 0; i < width; ++i) {
            if (std::isnan(a[i]) || std::isnan(b[i])) {
                row[i] = t < 0.5f ? a[i] : b[i];
            } else {
                row[i] = a[i] + t * (b[i] - a[i]);
            }
        }
    }
    return gis::RasterArray::create(gis::RasterData(std::move(out)), 1, height, width).value();
}

}  // namespace

gis::GisResult<TerrariumDem> build_terrarium_dem(const TerrariumRequest& request, const TerrariumDownload& download) {
    if (!request.tile_dir && !request.url_template) {
        return gis::fail(gis::GisError::invalid_raster(
            "cache_miss: build_terrarium_dem requires cache_dir with explicit cached tiles or url_template"));
    }
    if (request.url_template) QV_TRY(check_terrarium_url_template(*request.url_template));
    const gis::Bounds& b = request.bounds;
    if (!std::isfinite(b.left) || !std::isfinite(b.bottom) || !std::isfinite(b.right) || !std::isfinite(b.top)) {
        return gis::fail(gis::GisError::invalid_bounds("bounds values must be finite"));
    }
    if (!(b.top > b.bottom)) return gis::fail(gis::GisError::invalid_bounds("bounds order must be (left, bottom, right, top)"));
    auto wgs84 = geo::crs::CrsSpec::from_string("EPSG:4326");
    if (!wgs84) return gis::fail(std::move(wgs84).error());
    auto cover = web_tiles::slippy_tiles(b, request.zoom, *wgs84);
    if (!cover) return gis::fail(std::move(cover).error());
    if (cover->tiles.empty()) return gis::fail(no_tiles());
    // The tile size is known only once a tile is read, but a cover whose
    // mosaic would exceed the cap even in standard tiles is refused before
    // a single tile is read or fetched: the count alone may ask for a
    // million downloads.
    if (cover->tiles.size() > kMaxMosaicCells / kLeastTileCells) return gis::fail(mosaic_too_large());

    const std::uint8_t zoom = cover->zoom;
    const std::uint64_t grid = std::uint64_t{1} << zoom;
    // Across the antimeridian, the columns west of the cover's west edge lie
    // east of the line and are placed after the grid's last column.
    const std::uint32_t west_column = web_tiles::slippy_column(cover->bounds_wgs84[0], zoom);
    std::vector<TerrariumManifestEntry> manifest;
    std::vector<gis::RasterWarning> warnings;
    std::vector<PlacedTile> placed;
    std::uint64_t placed_cells = 0;
    const auto place = [&](const web_tiles::SlippyTile& tile, gis::RasterArray raster) -> gis::GisResult<void> {
        placed_cells += raster.plane_size();
        if (placed_cells > kMaxMosaicCells) return gis::fail(mosaic_too_large());
        const bool east_of_line = cover->antimeridian_split && tile.x < west_column;
        placed.push_back({tile.z, tile.x, tile.y, east_of_line ? tile.x + grid : tile.x, std::move(raster)});
        return {};
    };
    for (const web_tiles::SlippyTile& tile : cover->tiles) {
        std::optional<std::filesystem::path> path;
        if (request.tile_dir) path = terrarium_tile_path(*request.tile_dir, tile.z, tile.x, tile.y);
        if (path && terrarium_tile_exists(*path)) {
            auto bytes = read_terrarium_tile(*path);
            if (!bytes) return gis::fail(std::move(bytes).error());
            auto raster = decode_terrarium_png_bytes(*bytes);
            if (!raster) return gis::fail(std::move(raster).error());
            manifest.push_back({tile.z, tile.x, tile.y, *path, "hit"});
            QV_TRY(place(tile, std::move(raster).value()));
            continue;
        }
        if (!request.url_template) {
            manifest.push_back({tile.z, tile.x, tile.y, *path, "missing_tile"});
            continue;
        }
        const std::string url = terrarium_tile_url(*request.url_template, tile.z, tile.x, tile.y);
        const std::filesystem::path shown = path ? *path : std::filesystem::path(url);
        auto body = download(url);
        if (!body) {
            warnings.emplace_back("missing_tile", "missing_tile: failed to fetch " + url + ": " +
                                                          body.error().display(),
                                      "tiles");
            manifest.push_back({tile.z, tile.x, tile.y, shown, "missing_tile"});
            continue;
        }
        auto raster = decode_terrarium_png_bytes(*body);
        if (!raster) return gis::fail(std::move(raster).error());
        if (path) QV_TRY(store_terrarium_tile(*path, *body));
        manifest.push_back({tile.z, tile.x, tile.y, shown, "fetched"});
        QV_TRY(place(tile, std::move(raster).value()));
    }
    if (placed.empty()) return gis::fail(no_tiles());
    if (placed.size() < cover->tiles.size()) {
        warnings.emplace_back("partial_mosaic", "partial_mosaic: at least one Terrarium tile was missing", "tiles");
    }
    const TileSpan span = placed_span(placed);
    auto joined = mosaic(std::move(placed));
    if (!joined) return gis::fail(std::move(joined).error());
    const gis::Bounds mercator = mercator_extent(span, zoom);
    if (request.grid == TerrariumGrid::WebMercator) {
        gis::RasterInfo info = terrarium_info(joined->height(), joined->width(), mercator, 3857);
        return TerrariumDem{std::move(joined).value(), std::move(info), cover->tiles.size(), std::move(manifest),
                            std::move(warnings)};
    }
    const gis::Bounds geographic = geographic_extent(span, zoom);
    gis::RasterArray resampled = rows_to_latitude(*joined, mercator, geographic);
    gis::RasterInfo info = terrarium_info(resampled.height(), resampled.width(), geographic, 4326);
    return TerrariumDem{std::move(resampled), std::move(info), cover->tiles.size(), std::move(manifest),
                        std::move(warnings)};
}

}  // namespace qv::geo::terrarium
