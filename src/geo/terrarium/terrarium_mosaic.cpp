#include "geo/terrarium/terrarium_mosaic.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <variant>

namespace qv::geo::terrarium {

namespace {

std::string size_text(std::size_t width, std::size_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

gis::GisResult<gis::RasterArray> mosaic(std::vector<PlacedTile> tiles) {
    if (tiles.empty()) return gis::fail(gis::GisError::invalid_argument("invalid_argument: mosaic needs at least one tile"));
    std::stable_sort(tiles.begin(), tiles.end(), [](const PlacedTile& a, const PlacedTile& b) {
        return a.y != b.y ? a.y < b.y : a.column < b.column;
    });
    const std::size_t h = tiles.front().raster.height();
    const std::size_t w = tiles.front().raster.width();
    std::uint64_t min_x = std::numeric_limits<std::uint64_t>::max(), max_x = 0;
    std::uint64_t min_y = std::numeric_limits<std::uint64_t>::max(), max_y = 0;
    for (const PlacedTile& tile : tiles) {
        if (tile.raster.bands() != 1 || tile.raster.height() != h || tile.raster.width() != w) {
            return gis::fail(gis::GisError::invalid_raster(
                "malformed_payload: elevation tile " + std::to_string(tile.z) + "/" + std::to_string(tile.x) + "/" +
                std::to_string(tile.y) + " is " + size_text(tile.raster.width(), tile.raster.height()) +
                ", expected " + size_text(w, h)));
        }
        min_x = std::min(min_x, tile.column);
        max_x = std::max(max_x, tile.column);
        min_y = std::min<std::uint64_t>(min_y, tile.y);
        max_y = std::max<std::uint64_t>(max_y, tile.y);
    }
    // Gaps between placed tiles count too, so the size is checked before
    // anything is reserved.
    const std::uint64_t columns = max_x - min_x + 1;
    const std::uint64_t rows = max_y - min_y + 1;
    const bool too_large = columns > kMaxMosaicCells / w || rows > kMaxMosaicCells / h ||
                           (columns * w) > kMaxMosaicCells / (rows * h);
    if (too_large) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: Terrarium mosaic of " +
                                                         std::to_string(columns) + "x" + std::to_string(rows) +
                                                         " tiles of " + size_text(w, h) + " exceeds " +
                                                         std::to_string(kMaxMosaicCells) + " cells"));
    }
    const std::size_t width = static_cast<std::size_t>(columns * w);
    const std::size_t height = static_cast<std::size_t>(rows * h);
    std::vector<float> cells(width * height, std::numeric_limits<float>::quiet_NaN());
    for (const PlacedTile& tile : tiles) {
        const std::size_t row0 = static_cast<std::size_t>(tile.y - min_y) * h;
        const std::size_t col0 = static_cast<std::size_t>(tile.column - min_x) * w;
        const gis::RasterData& data = tile.raster.data();
        std::visit(
            [&](const auto& values) {
                for (std::size_t i = 0; i < h; ++i) {
                    float* out = cells.data() + (row0 + i) * width + col0;
                    for (std::size_t j = 0; j < w; ++j) {
                        out[j] = static_cast<float>(static_cast<double>(values[i * w + j]));
                    }
                }
            },
            data.samples());
    }
    return gis::RasterArray::create(gis::RasterData(std::move(cells)), 1, height, width);
}

}  // namespace qv::geo::terrarium
