/*
 * Picks the height tiles a camera sees and loads tile samples into a cache. create checks the
 * rectangle and the limits once, and the geometry then relies on finite, positive root sizes.
 * tile_rect scales those down by level and reach measures the camera against the result; both the
 * search of one level and the recursive refinement decide by that distance. Neither search touches
 * the cache: load_tile fills it for the tiles a caller names, and get_tile_data reads it.
 */
#include "geo/height_tiles/tiling_system.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace qv::geo::height_tiles {

namespace {

std::string bounds_text(const WorldBounds& b) {
    return "(" + std::to_string(b.min_x) + ", " + std::to_string(b.min_y) + ", " + std::to_string(b.max_x) + ", " +
           std::to_string(b.max_y) + ")";
}

// The indices 0 .. count - 1 whose position first + index * step may lie
// within [low, high], widened by one on each side against rounding; empty
// for a NaN bound.
struct IndexRange {
    // The defaults form an empty range, so a plain {} means no candidates.
    std::uint64_t first = 1;
    std::uint64_t last = 0;  // inclusive; empty when first > last
};

// Clamping happens in double, before the casts, because converting a negative or too large double
// to an unsigned integer is undefined. For low 1.2, high 2.5 and count 8 the result is 0 to 4; an
// infinite high simply ends at count - 1.
IndexRange candidate_indices(double low, double high, std::uint64_t count) {
    if (!(low <= high) || count == 0) return {};
    const double top = static_cast<double>(count - 1);
    const double from = std::floor(low) - 1.0;
    const double to = std::ceil(high) + 1.0;
    if (to < 0.0 || from > top) return {};
    return {static_cast<std::uint64_t>(std::max(from, 0.0)), static_cast<std::uint64_t>(std::min(to, top))};
}

}  // namespace

Result<TilingSystem> TilingSystem::create(const WorldBounds& bounds, std::size_t cache_capacity,
                                          std::uint32_t max_lod, std::shared_ptr<const HeightReader> source,
                                          std::uint32_t tile_resolution, foundation::memory::ResourceRegistry& registry) {
    const bool finite = std::isfinite(bounds.min_x) && std::isfinite(bounds.min_y) && std::isfinite(bounds.max_x) &&
                        std::isfinite(bounds.max_y);
    // The differences are tested as well as the corners: -3e38 and 3e38 are both finite floats,
    // but their distance overflows to infinity.
    if (!finite || !(bounds.max_x - bounds.min_x > 0.0f) || !(bounds.max_y - bounds.min_y > 0.0f) ||
        !std::isfinite(bounds.max_x - bounds.min_x) || !std::isfinite(bounds.max_y - bounds.min_y))
        return unexpected(Error::invalid_argument("tiling bounds must be finite with maximum above minimum, got " +
                                                  bounds_text(bounds)));
    if (max_lod > kMaxTileLod)
        return unexpected(Error::invalid_argument("tiling max LOD " + std::to_string(max_lod) + " exceeds " +
                                                  std::to_string(kMaxTileLod)));
    if (tile_resolution == 0) return unexpected(Error::invalid_argument("tiling tile resolution must be at least 1"));
    return TilingSystem(bounds, TileCache(cache_capacity, registry), max_lod, std::move(source), tile_resolution);
}

TileRect TilingSystem::tile_rect(const TileId& tile) const {
    // The level is capped before the cast, since a huge unsigned value could become a negative
    // exponent and enlarge the tile. At 255 the float power is already infinite, which gives sides
    // of 0.
    const float n = std::ldexp(1.0f, static_cast<int>(std::min<std::uint32_t>(tile.lod, 255)));
    const float width = root_width_ / n;
    const float height = root_height_ / n;
    return TileRect{bounds_.min_x + static_cast<float>(tile.x) * width,
                    bounds_.min_y + static_cast<float>(tile.y) * height, width, height};
}

// Distance is measured on the ground plane only: position[1], the camera's height, does not count.
TilingSystem::Reach TilingSystem::reach(const TileId& tile, const TileCamera& camera) const {
    const TileRect rect = tile_rect(tile);
    const float centre_x = rect.min_x + rect.width * 0.5f;
    const float centre_y = rect.min_y + rect.height * 0.5f;
    return Reach{std::hypot(camera.position[0] - centre_x, camera.position[2] - centre_y),
                 std::hypot(rect.width, rect.height)};
}

bool TilingSystem::is_visible(const TileId& tile, const TileCamera& camera) const {
    const Reach r = reach(tile, camera);
    return r.distance <= camera.far + 0.5f * r.diagonal;
}

std::vector<TileId> TilingSystem::get_visible_tiles_at_lod(const TileCamera& camera, std::uint32_t lod) const {
    std::vector<TileId> out;
    const std::uint64_t n = TileId::tiles_per_side(lod);
    if (n == 0) return out;
    // A seen tile's centre lies within far + half a diagonal of the camera
    // on each axis; only tiles around that square are examined.
    const TileRect first = tile_rect(TileId{lod, 0, 0});
    // Tiles of one level share a size, so the first tile's diagonal serves for the whole level.
    const double reach_limit = static_cast<double>(camera.far) + 0.5 * std::hypot(first.width, first.height);
    const auto around = [&](float camera_at, float origin, float size) {
        // Converts a world position to an index whose whole numbers are tile centres, hence the
        // 0.5. With origin 0, size 100 and the camera at 250 this is 2, the tile spanning 200 to
        // 300; a reach of 150 then asks for 0.5 to 3.5.
        const double centre = (static_cast<double>(camera_at) - origin) / size - 0.5;
        return candidate_indices(centre - reach_limit / size, centre + reach_limit / size, n);
    };
    const IndexRange columns = around(camera.position[0], bounds_.min_x, first.width);
    const IndexRange rows = around(camera.position[2], bounds_.min_y, first.height);
    for (std::uint64_t y = rows.first; y <= rows.last && rows.first <= rows.last; ++y)
        for (std::uint64_t x = columns.first; x <= columns.last && columns.first <= columns.last; ++x) {
            const TileId tile{lod, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
            // The candidates fill a widened rectangle while the seen centres fill a circle, so the
            // corners still need the exact test.
            if (is_visible(tile, camera)) out.push_back(tile);
        }
    return out;
}

void TilingSystem::collect_visible_tiles_recursive(const TileId& tile, const TileCamera& camera,
                                                   std::vector<TileId>& out) const {
    const Reach r = reach(tile, camera);
    // Dropping the whole subtree loses no seen tile, rounding aside. A child's centre lies a
    // quarter of this diagonal D from this centre, so a child within far + D/4 puts this tile
    // within far + D/2.
    if (!(r.distance <= camera.far + 0.5f * r.diagonal)) return;
    // A tile with a diagonal of 141 becomes a leaf beyond a distance of about 1410. At distance 0
    // the float division gives infinity, which is not below 0.1, so the tile is refined.
    if (r.diagonal / r.distance < 0.1f || tile.lod >= max_lod_ || !tile.can_refine()) {
        out.push_back(tile);
        return;
    }
    for (const TileId& child : tile.children()) collect_visible_tiles_recursive(child, camera, out);
}

Result<void> TilingSystem::load_tile(const TileId& id) {
    // The cache is asked first, so a tile put in by hand succeeds even without a source.
    if (cache_.contains(id)) return {};
    if (!id.in_quadtree()) return unexpected(Error::invalid_argument(id.debug() + " is outside the tiling quadtree"));
    if (!source_) return unexpected(Error::unsupported("no height source to load " + id.debug() + " from"));
    auto read = source_->read_covered_result(bounds_, id, tile_resolution_, tile_resolution_, root_width_,
                                             root_height_);
    if (!read.ok()) return unexpected(std::move(read).error().with_context("cannot load " + id.debug()));
    // Widened before multiplying: in 32 bits a resolution of 65536 would give a product of 0.
    const std::size_t samples = std::size_t{tile_resolution_} * tile_resolution_;
    if (read->heights.size() != samples || read->coverage.size() != samples)
        return unexpected(Error::invalid_data("height source gave " + std::to_string(read->heights.size()) +
                                              " heights and " + std::to_string(read->coverage.size()) +
                                              " coverage bytes for " + id.debug() + ", expected " +
                                              std::to_string(samples)));
    // Both planes have passed the size check by now, and a refusal by the cache goes back to the
    // caller as it is.
    return cache_.insert(make_tile_data(id, tile_resolution_, tile_resolution_, std::move(read->heights),
                                        std::move(read->coverage)));
}

}  // namespace qv::geo::height_tiles
