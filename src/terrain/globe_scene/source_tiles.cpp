#include "terrain/globe_scene/source_tiles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "foundation/util/number_text.hpp"

namespace qv::terrain::globe_scene {

namespace {

constexpr std::uint64_t kMaxContextTiles = 256;

// floor(u * n) saturated into a signed 64-bit integer (NaN to 0), then
// clamped into the level's columns or rows.
std::uint32_t tile_index(double unit, std::uint64_t n) {
    const double scaled = std::floor(unit * static_cast<double>(n));
    std::int64_t index = 0;
    if (std::isnan(scaled)) {
        index = 0;
    } else if (scaled >= 9.2233720368547758e18) {
        index = std::numeric_limits<std::int64_t>::max();
    } else if (scaled <= -9.2233720368547758e18) {
        index = std::numeric_limits<std::int64_t>::min();
    } else {
        index = static_cast<std::int64_t>(scaled);
    }
    const std::int64_t last = static_cast<std::int64_t>(n) - 1;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(index, 0, last));
}

double larger_ignoring_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

}  // namespace

geo::height_tiles::TileId target_tile(std::uint32_t level, double lon, double lat) {
    const std::uint64_t n = std::uint64_t{1} << std::min<std::uint32_t>(level, 31);
    return {level, tile_index((lon + 180.0) / 360.0, n), tile_index((90.0 - lat) / 180.0, n)};
}

std::vector<geo::height_tiles::TileId> context_tiles(const std::array<double, 4>& bounds, std::uint32_t level, double lon,
                                                double lat) {
    const auto [west, south, east, north] = bounds;
    if (!std::isfinite(west) || !std::isfinite(south) || !std::isfinite(east) || !std::isfinite(north)) return {};
    if (west >= east || south >= north || level < 3) return {};
    const double uw = (west + 180.0) / 360.0, ue = (east + 180.0) / 360.0;
    const double vn = (90.0 - north) / 180.0, vs = (90.0 - south) / 180.0;
    for (std::uint32_t l = level - 3;; --l) {
        const std::uint64_t n = std::uint64_t{1} << std::min<std::uint32_t>(l, 31);
        const std::uint32_t x0 = tile_index(uw, n), x1 = tile_index(ue, n);
        const std::uint32_t y0 = tile_index(vn, n), y1 = tile_index(vs, n);
        const std::uint64_t count = (std::uint64_t{x1} - x0 + 1) * (std::uint64_t{y1} - y0 + 1);
        if (count <= kMaxContextTiles) {
            const geo::height_tiles::TileId centre = target_tile(l, lon, lat);
            std::vector<geo::height_tiles::TileId> tiles;
            tiles.reserve(count);
            for (std::uint32_t y = y0; y <= y1; ++y)
                for (std::uint32_t x = x0; x <= x1; ++x) tiles.push_back({l, x, y});
            const auto key = [&](const geo::height_tiles::TileId& t) {
                const std::int64_t dx = std::int64_t{t.x} - centre.x, dy = std::int64_t{t.y} - centre.y;
                return std::tuple(dx * dx + dy * dy, t.y, t.x);
            };
            std::stable_sort(tiles.begin(), tiles.end(),
                             [&](const auto& a, const auto& b) { return key(a) < key(b); });
            return tiles;
        }
        if (l == 0) break;
    }
    return {};
}

double clamped_ground_span_m(const std::array<double, 4>& b, double lat) {
    const double ew = (b[2] - b[0]) * kDegToRad * kEarthRadiusM * std::abs(std::cos(lat * kDegToRad));
    const double ns = (b[3] - b[1]) * kDegToRad * kEarthRadiusM;
    const double span = larger_ignoring_nan(ew, ns);
    if (std::isnan(span)) return span;
    return std::clamp(span, 1000.0, 100000.0);
}

std::string debug_bounds(const std::array<double, 4>& b) {
    return "(" + foundation::util::debug_number(b[0]) + ", " + foundation::util::debug_number(b[1]) + ", " + foundation::util::debug_number(b[2]) + ", " +
           foundation::util::debug_number(b[3]) + ")";
}

std::string coverage_error_text(std::string_view source, std::string_view target_name,
                                const std::array<double, 4>& bounds, double lon, double lat) {
    std::string out = "target ";
    out += target_name;
    out += " at (" + foundation::util::plain_number(lon) + ", " + foundation::util::plain_number(lat) + ") is outside georeferenced coverage " +
           debug_bounds(bounds) + " of COG source ";
    out += source;
    return out;
}

std::string source_error_text(std::string_view source, std::string_view target_name, double lon, double lat,
                              std::string_view detail) {
    std::string out = "failed to open RIDEV COG source ";
    out += source;
    out += " for target ";
    out += target_name;
    out += " at (" + foundation::util::plain_number(lon) + ", " + foundation::util::plain_number(lat) + "): ";
    out += detail;
    return out;
}

}  // namespace qv::terrain::globe_scene
