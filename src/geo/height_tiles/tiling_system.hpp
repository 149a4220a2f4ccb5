// A quadtree of height tiles over a terrain rectangle: which tiles a camera
// sees, at one level or refined by distance, and a booked cache of their
// heights loaded from a height source. The root tile covers exactly the
// rectangle the system is given; x runs along world x and y along world z,
// so a camera at (px, py, pz) is placed at (px, pz).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/core/error.hpp"
#include "geo/height_tiles/tile_cache.hpp"
#include "geo/height_tiles/tile_reader.hpp"

namespace qv::geo::height_tiles {

// What the quadtree needs of a camera: its position and how far it sees.
struct TileCamera {
    std::array<float, 3> position{};
    float far = 0.0f;
};

// A tile's world rectangle.
struct TileRect {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Samples per side of the tiles load_tile reads.
inline constexpr std::uint32_t kDefaultTilingResolution = 64;

class TilingSystem {
public:
    // `bounds` must be finite with its maximum above its minimum on both
    // axes, `max_lod` at most kMaxTileLod and `tile_resolution` at least 1;
    // otherwise an InvalidArgument error. Without a height source, tiles
    // enter the cache only through cache().insert.
    static Result<TilingSystem> create(const WorldBounds& bounds, std::size_t cache_capacity, std::uint32_t max_lod,
                                       std::shared_ptr<const HeightReader> source = nullptr,
                                       std::uint32_t tile_resolution = kDefaultTilingResolution,
                                       foundation::memory::ResourceRegistry& registry = foundation::memory::ResourceRegistry::global());

    // At level L a tile is (root size / 2^L); tile (L, x, y) starts at the
    // bounds' minimum corner plus (x, y) tiles.
    TileRect tile_rect(const TileId& tile) const;

    // Seen when the distance from the camera to the tile's centre is at most
    // far plus half the tile's diagonal. There is no frustum test.
    bool is_visible(const TileId& tile, const TileCamera& camera) const;

    // Every seen tile of `lod`, row by row (y, then x, ascending). Only the
    // tiles near the camera are examined, so the cost follows the answer.
    std::vector<TileId> get_visible_tiles_at_lod(const TileCamera& camera, std::uint32_t lod) const;

    // Appends the seen leaves under `tile` (callers start at the root): a
    // seen tile is a leaf when its diagonal over its distance is below 0.1
    // or it is at max_lod; otherwise its children are visited in the order
    // of TileId::children. A camera at a tile's centre refines to max_lod.
    void collect_visible_tiles_recursive(const TileId& tile, const TileCamera& camera,
                                         std::vector<TileId>& out) const;

    // The cached tile, now the most recently used.
    const TileData* get_tile_data(const TileId& id) { return cache_.get(id); }

    // Reads a tile that is not cached yet from the height source, as
    // tile_resolution x tile_resolution samples over its rectangle, and
    // caches it; a cached tile returns at once. Fails, leaving the cache
    // unchanged, for a tile outside the quadtree, without a height source,
    // when the source fails or returns planes of the wrong size, or when
    // the cache's budget refuses the tile: heights are never made up.
    Result<void> load_tile(const TileId& id);

    TileCache& cache() noexcept { return cache_; }
    const TileCache& cache() const noexcept { return cache_; }
    const WorldBounds& bounds() const noexcept { return bounds_; }
    std::uint32_t max_lod() const noexcept { return max_lod_; }
    std::uint32_t tile_resolution() const noexcept { return tile_resolution_; }

private:
    TilingSystem(const WorldBounds& bounds, TileCache cache, std::uint32_t max_lod,
                 std::shared_ptr<const HeightReader> source, std::uint32_t tile_resolution)
        : cache_(std::move(cache)),
          bounds_(bounds),
          root_width_(bounds.max_x - bounds.min_x),
          root_height_(bounds.max_y - bounds.min_y),
          max_lod_(max_lod),
          source_(std::move(source)),
          tile_resolution_(tile_resolution) {}

    // Distance from the camera to the tile's centre and the tile's diagonal.
    struct Reach {
        float distance;
        float diagonal;
    };
    Reach reach(const TileId& tile, const TileCamera& camera) const;

    TileCache cache_;
    WorldBounds bounds_;
    float root_width_;
    float root_height_;
    std::uint32_t max_lod_;
    std::shared_ptr<const HeightReader> source_;
    std::uint32_t tile_resolution_;
};

}  // namespace qv::geo::height_tiles
