#include "terrain/globe_scene/overview_seed.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/util/number_text.hpp"
#include "geo/cog/cog_height_reader.hpp"
#include "geo/height_tiles/planetary_tiles.hpp"
#include "terrain/globe_scene/source_tiles.hpp"

namespace qv::terrain::globe_scene {

CoveredTileRead covered_reader_of(const geo::cog::CogHeightReader& reader) {
    return [&reader](const geo::height_tiles::TileId& tile, std::uint32_t resolution) {
        return reader.read_height_tile_covered(tile, resolution, resolution);
    };
}

Result<CoveredSeed, std::string> read_covered_seed(const CoveredTileRead& read, const geo::height_tiles::TileId& tile,
                                                   std::uint32_t resolution) {
    auto result = read(tile, resolution);
    if (!result) return unexpected("COG height read failed: " + result.error().structured());
    geo::height_tiles::HeightRead data = std::move(result).value();
    const std::size_t samples = std::size_t{resolution} * resolution;
    // A reader that hands back fewer samples than asked for has not covered
    // the tile either.
    if (data.heights.size() != samples || data.coverage.size() != samples) return CoveredSeed{NotCovered{}};
    if (std::any_of(data.coverage.begin(), data.coverage.end(), [](std::uint8_t c) { return c != 255; }))
        return CoveredSeed{NotCovered{}};
    if (std::any_of(data.heights.begin(), data.heights.end(),
                    [](float h) { return !std::isfinite(h) || std::abs(h) > kMaxSeedHeightM; }))
        return CoveredSeed{NotCovered{}};
    auto bounds = geo::height_tiles::global_tile_lonlat_bounds(tile);
    if (!bounds) return unexpected(bounds.error().message());
    return CoveredSeed{OverviewSeed{std::move(data.heights),
                                    {bounds->west, bounds->south, bounds->east, bounds->north},
                                    tile,
                                    resolution}};
}

std::uint32_t resampled_resolution(double span_m) {
    const float k = std::ceil(static_cast<float>(span_m) / 60.0f);
    std::uint32_t n = 0;
    if (std::isnan(k) || k <= 0.0f) {
        n = 0;
    } else if (k >= 4294967296.0f) {
        n = std::numeric_limits<std::uint32_t>::max();
    } else {
        n = static_cast<std::uint32_t>(k);
    }
    return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1;
}

Result<LoadedOverview, std::string> load_covered_overview(const CoveredTileRead& read, double lon, double lat,
                                                          std::uint32_t max_resolution) {
    for (std::uint32_t level = kFirstOverviewLevel; level <= kLastOverviewLevel; ++level) {
        const geo::height_tiles::TileId tile = target_tile(level, lon, lat);
        auto coarse = read_covered_seed(read, tile, kSeedResolution);
        if (!coarse) return unexpected(std::move(coarse).error());
        auto* seed = std::get_if<OverviewSeed>(&coarse.value());
        if (seed == nullptr) continue;
        const std::uint32_t k =
            std::min(resampled_resolution(clamped_ground_span_m(seed->lonlat_bounds, lat)), max_resolution);
        if (k <= kSeedResolution) return LoadedOverview{std::move(*seed), level};
        auto fine = read_covered_seed(read, tile, k);
        if (!fine) return unexpected(std::move(fine).error());
        if (auto* fine_seed = std::get_if<OverviewSeed>(&fine.value()))
            return LoadedOverview{std::move(*fine_seed), level};
    }
    return unexpected("target (" + foundation::util::fixed_number(lon, 6) + ", " + foundation::util::fixed_number(lat, 6) +
                      ") has no fully covered finite COG tile at LOD " + std::to_string(kFirstOverviewLevel) +
                      "..=" + std::to_string(kLastOverviewLevel) + "; refusing to fabricate overview heights");
}

Result<float, std::string> sample_seed_height(const OverviewSeed& seed, double lon, double lat) {
    const auto [west, south, east, north] = seed.lonlat_bounds;
    if (!std::isfinite(lon) || !std::isfinite(lat) || !(west <= lon && lon <= east && south <= lat && lat <= north))
        return unexpected("coordinate (" + foundation::util::plain_number(lon) + ", " + foundation::util::plain_number(lat) +
                          ") is outside overview bounds " + debug_bounds(seed.lonlat_bounds));
    const std::uint32_t n = seed.resolution;
    if (n < 2 || seed.heights.size() != std::size_t{n} * n)
        return unexpected(std::string("overview height dimensions are inconsistent"));
    const double last = n - 1;
    const double fx = std::clamp(last * (lon - west) / (east - west), 0.0, last);
    const double fy = std::clamp(last * (north - lat) / (north - south), 0.0, last);
    const auto x0 = static_cast<std::uint32_t>(std::floor(fx)), y0 = static_cast<std::uint32_t>(std::floor(fy));
    const std::uint32_t x1 = std::min(x0 + 1, n - 1), y1 = std::min(y0 + 1, n - 1);
    const float tx = static_cast<float>(fx - x0), ty = static_cast<float>(fy - y0);
    const auto h = [&](std::uint32_t x, std::uint32_t y) { return seed.heights[std::size_t{y} * n + x]; };
    const float top = h(x0, y0) + (h(x1, y0) - h(x0, y0)) * tx;
    const float bottom = h(x0, y1) + (h(x1, y1) - h(x0, y1)) * tx;
    const float ground = top + (bottom - top) * ty;
    if (!std::isfinite(ground)) return unexpected(std::string("overview target height is not finite"));
    return ground;
}

OverviewSeedCache::OverviewSeedCache(OverviewSeed seed) {
    const geo::height_tiles::TileId key = seed.tile;
    seeds_.emplace(key, std::move(seed));
}

const OverviewSeed* OverviewSeedCache::find(const geo::height_tiles::TileId& tile) const {
    const auto it = seeds_.find(tile);
    return it == seeds_.end() ? nullptr : &it->second;
}

Result<void, std::string> OverviewSeedCache::insert(const geo::height_tiles::TileId& key, OverviewSeed seed) {
    if (seed.tile != key)
        return unexpected("overview loader returned tile " + seed.tile.debug() + " for requested tile " + key.debug());
    seeds_.try_emplace(key, std::move(seed));
    return {};
}

}  // namespace qv::terrain::globe_scene
