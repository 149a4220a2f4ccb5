// The height tiles a level needs from the streamer: for flat levels the
// corner tiles of every ring's square at the ring's level of detail, for
// globe levels every tile of the global quadtree that each ring's cap
// around the focus touches.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "terrain/clipmap/level.hpp"
#include "terrain/clipmap/saturating.hpp"

namespace qv::terrain::clipmap {

namespace {

void add_unique(std::vector<TileId>& tiles, const TileId& tile) {
    if (std::find(tiles.begin(), tiles.end(), tile) == tiles.end()) tiles.push_back(tile);
}

}  // namespace

std::vector<TileId> ClipmapLevel::calculate_required_tiles() const {
    std::vector<TileId> tiles;
    const float cell = base_cell_size_;
    float o = static_cast<float>(config_.center_resolution) * cell * 0.5f;
    const auto* planar = std::get_if<PlanarFrame>(&frame_);
    if (!planar) {
        append_globe_tiles(0, tiles, o);
        for (std::uint32_t i = 0; i < config_.ring_count; ++i) {
            o += pow2f(i) * cell * static_cast<float>(config_.ring_resolution);
            append_globe_tiles(i, tiles, o);
        }
        return tiles;
    }

    const float e = terrain_extent_;
    const float cx = planar->cx, cy = planar->cy;
    add_unique(tiles, {0, saturating_u32(std::floor((cx + e / 2.0f) / e)), saturating_u32(std::floor((cy + e / 2.0f) / e))});
    for (std::uint32_t j = 0; j < config_.ring_count; ++j) {
        o += pow2f(j) * cell * static_cast<float>(config_.ring_resolution);
        const float size = e / pow2f(j);
        const std::uint32_t low_x = saturating_u32(std::floor((cx - o + e / 2.0f) / size));
        const std::uint32_t high_x = saturating_u32(std::floor((cx + o + e / 2.0f) / size));
        const std::uint32_t low_y = saturating_u32(std::floor((cy - o + e / 2.0f) / size));
        const std::uint32_t high_y = saturating_u32(std::floor((cy + o + e / 2.0f) / size));
        add_unique(tiles, {j, low_x, low_y});
        add_unique(tiles, {j, high_x, low_y});
        add_unique(tiles, {j, low_x, high_y});
        add_unique(tiles, {j, high_x, high_y});
    }
    return tiles;
}

namespace {

// The tile columns (before wrapping) and rows of level `lod` that a cap of
// `extent` metres around `focus` touches; empty when first > last.
struct GlobeTileSpan {
    std::int64_t n = 1;
    std::int64_t x_first = 0, x_last = -1;
    std::int64_t y_first = 0, y_last = -1;
};

GlobeTileSpan globe_tile_span(const foundation::math::DVec3& focus, std::uint32_t lod, double extent) {
    constexpr double pi = std::numbers::pi;
    GlobeTileSpan span;
    const double rf = std::sqrt(focus[0] * focus[0] + focus[1] * focus[1] + focus[2] * focus[2]);
    const double lon = std::atan2(focus[1] / rf, focus[0] / rf);
    const double lat = std::asin(focus[2] / rf);
    const double alpha = std::clamp(extent / rf, 0.0, pi);
    // A cap that reaches a pole covers every longitude.
    const double half_width =
        std::fabs(lat) + alpha >= pi / 2.0 ? pi : std::min(alpha / std::max(std::fabs(std::cos(lat)), 1e-12), pi);

    span.n = std::int64_t{1} << lod;
    const std::int64_t n = span.n;
    const auto row = [&](double latitude) {
        return std::clamp<std::int64_t>(saturating_i64(std::floor(static_cast<double>(n) * (latitude / -pi + 0.5))), 0,
                                        n - 1);
    };
    span.y_first = row(std::min(lat + alpha, pi / 2.0));
    span.y_last = row(std::max(lat - alpha, -pi / 2.0));
    const auto column = [&](double longitude) {
        return saturating_i64(std::floor(static_cast<double>(n) * (longitude / (2.0 * pi) + 0.5)));
    };
    span.x_first = column(lon - half_width);
    span.x_last = column(lon + half_width);
    return span;
}

}  // namespace

std::uint64_t ClipmapLevel::globe_tile_count(std::uint32_t lod, double extent) const {
    if (lod > 31) return 0;
    const GlobeTileSpan span = globe_tile_span(focus_, lod, extent);
    if (span.x_first > span.x_last || span.y_first > span.y_last) return 0;
    // Columns past +-180 degrees wrap onto ones already counted.
    const auto columns = std::min<std::uint64_t>(static_cast<std::uint64_t>(span.x_last - span.x_first) + 1,
                                                 static_cast<std::uint64_t>(span.n));
    return columns * static_cast<std::uint64_t>(span.y_last - span.y_first + 1);
}

void ClipmapLevel::append_globe_tiles(std::uint32_t lod, std::vector<TileId>& tiles, double extent) const {
    if (lod > 31) return;
    const GlobeTileSpan span = globe_tile_span(focus_, lod, extent);
    const std::int64_t n = span.n;
    const std::int64_t x_first = span.x_first, x_last = span.x_last;
    const std::int64_t y_first = span.y_first, y_last = span.y_last;
    if (x_first > x_last || y_first > y_last) return;
    // A hashed view of the list: footprints of thousands of tiles would
    // otherwise cost a scan of the whole list per tile.
    std::unordered_set<TileId, geo::height_tiles::TileIdHash> listed(tiles.begin(), tiles.end());
    // Bounded by the longitude range: at most n + 1 columns before wrapping.
    for (std::int64_t x = x_first; x <= x_last; ++x) {
        // Columns past +-180 degrees wrap around (Euclidean remainder).
        const std::int64_t wrapped = ((x % n) + n) % n;
        for (std::int64_t y = y_first; y <= y_last; ++y) {
            const TileId tile{lod, static_cast<std::uint32_t>(wrapped), static_cast<std::uint32_t>(y)};
            if (listed.insert(tile).second) tiles.push_back(tile);
        }
        if (x == x_last) break;
    }
}

}  // namespace qv::terrain::clipmap
