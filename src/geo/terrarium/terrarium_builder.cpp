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

namespace qv::gis {

namespace {

GisError no_tiles() {
    return GisError::invalid_raster("missing_tile: no cached Terrarium tiles were available");
}

// The extent of the placed tiles in degrees; columns past the grid's last
// one (east of the antimeridian) read past 180.
// The smallest tile the builder meets in practice: the standard 256 x 256.
constexpr std::uint64_t kLeastTileCells = 256 * 256;

GisError mosaic_too_large() {
    return GisError::invalid_argument("invalid_argument: Terrarium tiles exceed " + std::to_string(kMaxMosaicCells) +
                                      " cells");
}

Bounds placed_extent(const std::vector<PlacedTile>& tiles, std::uint8_t zoom) {
    std::uint64_t min_column = tiles.front().column, max_column = tiles.front().column;
    std::uint32_t min_row = tiles.front().y, max_row = tiles.front().y;
    for (const PlacedTile& tile : tiles) {
        min_column = std::min(min_column, tile.column);
        max_column = std::max(max_column, tile.column);
        min_row = std::min(min_row, tile.y);
        max_row = std::max(max_row, tile.y);
    }
    return {slippy_column_longitude(min_column, zoom), slippy_row_latitude(std::uint64_t{max_row} + 1, zoom),
            slippy_column_longitude(max_column + 1, zoom), slippy_row_latitude(min_row, zoom)};
}

}  // namespace

GisResult<TerrariumDem> build_terrarium_dem(const TerrariumRequest& request, const TerrariumDownload& download) {
    if (!request.tile_dir && !request.url_template) {
        return fail(GisError::invalid_raster(
            "cache_miss: build_terrarium_dem requires cache_dir with explicit cached tiles or url_template"));
    }
    if (request.url_template) QV_TRY(check_terrarium_url_template(*request.url_template));
    const Bounds& b = request.bounds;
    if (!std::isfinite(b.left) || !std::isfinite(b.bottom) || !std::isfinite(b.right) || !std::isfinite(b.top)) {
        return fail(GisError::invalid_bounds("bounds values must be finite"));
    }
    if (!(b.top > b.bottom)) return fail(GisError::invalid_bounds("bounds order must be (left, bottom, right, top)"));
    auto wgs84 = crs::CrsSpec::from_string("EPSG:4326");
    if (!wgs84) return fail(std::move(wgs84).error());
    auto cover = slippy_tiles(b, request.zoom, *wgs84);
    if (!cover) return fail(std::move(cover).error());
    if (cover->tiles.empty()) return fail(no_tiles());
    // The tile size is known only once a tile is read, but a cover whose
    // mosaic would exceed the cap even in standard tiles is refused before
    // a single tile is read or fetched: the count alone may ask for a
    // million downloads.
    if (cover->tiles.size() > kMaxMosaicCells / kLeastTileCells) return fail(mosaic_too_large());

    const std::uint8_t zoom = cover->zoom;
    const std::uint64_t grid = std::uint64_t{1} << zoom;
    // Across the antimeridian, the columns west of the cover's west edge lie
    // east of the line and are placed after the grid's last column.
    const std::uint32_t west_column = slippy_column(cover->bounds_wgs84[0], zoom);
    std::vector<TerrariumManifestEntry> manifest;
    std::vector<RasterWarning> warnings;
    std::vector<PlacedTile> placed;
    std::uint64_t placed_cells = 0;
    const auto place = [&](const SlippyTile& tile, RasterArray raster) -> GisResult<void> {
        placed_cells += raster.plane_size();
        if (placed_cells > kMaxMosaicCells) return fail(mosaic_too_large());
        const bool east_of_line = cover->antimeridian_split && tile.x < west_column;
        placed.push_back({tile.z, tile.x, tile.y, east_of_line ? tile.x + grid : tile.x, std::move(raster)});
        return {};
    };
    for (const SlippyTile& tile : cover->tiles) {
        std::optional<std::filesystem::path> path;
        if (request.tile_dir) path = terrarium_tile_path(*request.tile_dir, tile.z, tile.x, tile.y);
        if (path && terrarium_tile_exists(*path)) {
            auto bytes = read_terrarium_tile(*path);
            if (!bytes) return fail(std::move(bytes).error());
            auto raster = decode_terrarium_png_bytes(*bytes);
            if (!raster) return fail(std::move(raster).error());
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
        if (!raster) return fail(std::move(raster).error());
        if (path) QV_TRY(store_terrarium_tile(*path, *body));
        manifest.push_back({tile.z, tile.x, tile.y, shown, "fetched"});
        QV_TRY(place(tile, std::move(raster).value()));
    }
    if (placed.empty()) return fail(no_tiles());
    if (placed.size() < cover->tiles.size()) {
        warnings.emplace_back("partial_mosaic", "partial_mosaic: at least one Terrarium tile was missing", "tiles");
    }
    const Bounds extent = placed_extent(placed, zoom);
    auto joined = mosaic(std::move(placed));
    if (!joined) return fail(std::move(joined).error());
    RasterInfo info = terrarium_info(joined->height(), joined->width(), extent);
    return TerrariumDem{std::move(joined).value(), std::move(info), cover->tiles.size(), std::move(manifest),
                        std::move(warnings)};
}

}  // namespace qv::gis
