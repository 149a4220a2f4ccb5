#include "terrain/spike/spike_tiling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace qv::terrain::spike {

namespace {

float tile_size(std::uint32_t lod) { return kRootTileSize / static_cast<float>(1ull << (lod % 32)); }

struct TileFrame {
    float depth;     // in front of the camera plane; NaN when the camera's frame is undefined
    float distance;  // horizontal, to the tile's centre
    float half_fov;  // radians
};

TileFrame tile_frame(std::array<float, 2> origin, const geo::height_tiles::TileId& tile, const TileCameraView& camera) {
    const float size = tile_size(tile.lod);
    const float cx = origin[0] + static_cast<float>(tile.x) * size + size * 0.5f;
    const float cz = origin[1] + static_cast<float>(tile.y) * size + size * 0.5f;
    const Vec3 f = foundation::math::normalize_by_division(camera.target - camera.position);
    const Vec3 s = foundation::math::normalize_by_division(cross(f, camera.up));
    const Vec3 u = cross(s, f);
    // The centre's depth in front of the camera plane is f . p. The look-at
    // transform it comes from also carries s and u: when either is undefined
    // (up along the view, or the target at the camera) the depth is NaN, so
    // the in-front test does not fire and the distance rules decide.
    const Vec3 p = Vec3{cx, 0.0f, cz} - camera.position;
    const float frame_terms = 0.0f * (dot(s, p) + dot(u, p));
    const float depth = dot(f, p) + frame_terms;
    const float dx = camera.position[0] - cx;
    const float dz = camera.position[2] - cz;
    return {depth, std::sqrt(dx * dx + dz * dz), camera.fov_deg * 0.017453292f * 0.5f};
}

float diagonal(std::uint32_t lod) {
    const float size = tile_size(lod);
    return std::sqrt(size * size + size * size);
}

float projected_diagonal(const TileFrame& frame, std::uint32_t viewport_height, std::uint32_t lod) {
    return (static_cast<float>(viewport_height) / 2.0f) / (frame.distance * std::tan(frame.half_fov)) * diagonal(lod);
}

}  // namespace

Result<std::vector<float>> WaveHeightReader::read_result(const geo::height_tiles::WorldBounds& bounds,
                                                         const geo::height_tiles::TileId& tile, std::uint32_t columns,
                                                         std::uint32_t rows, float extent_x, float extent_y) const {
    const float w = extent_x / static_cast<float>(1ull << (tile.lod % 32));
    const float h = extent_y / static_cast<float>(1ull << (tile.lod % 32));
    const float x0 = bounds.min_x + static_cast<float>(tile.x) * w;
    const float z0 = bounds.min_y + static_cast<float>(tile.y) * h;
    const float last_column = static_cast<float>(columns > 1 ? columns - 1 : 1);
    const float last_row = static_cast<float>(rows > 1 ? rows - 1 : 1);
    std::vector<float> heights;
    heights.reserve(static_cast<std::size_t>(columns) * rows);
    for (std::uint32_t i = 0; i < rows; ++i) {
        for (std::uint32_t k = 0; k < columns; ++k) {
            const float wx = static_cast<float>(k) / last_column * w + x0;
            const float wz = static_cast<float>(i) / last_row * h + z0;
            heights.push_back(std::sin(wx * 0.1f) * 10.0f + std::cos(wz * 0.1f) * 10.0f);
        }
    }
    return heights;
}

Result<geo::height_tiles::TilingSystem> make_spike_tiling(float min_x, float min_y, std::size_t cache_capacity,
                                                     std::uint32_t max_lod) {
    const geo::height_tiles::WorldBounds root{min_x, min_y, min_x + kRootTileSize, min_y + kRootTileSize};
    return geo::height_tiles::TilingSystem::create(root, cache_capacity, max_lod, std::make_shared<WaveHeightReader>());
}

ScreenSpaceError screen_space_error(std::array<float, 2> origin, const geo::height_tiles::TileId& tile,
                                    const TileCameraView& camera, float pixel_error_budget) {
    const float infinity = std::numeric_limits<float>::infinity();
    const TileFrame frame = tile_frame(origin, tile, camera);
    if (frame.depth <= 0.001f) return {0.0f, infinity, false};
    if (frame.distance < 0.1f) return {infinity, 0.0f, true};
    const float error = projected_diagonal(frame, camera.viewport_height, tile.lod);
    return {error, static_cast<float>(1ull << (tile.lod % 32)), pixel_error_budget >= error};
}

Result<geo::height_tiles::TileId> select_lod_for_tile(std::array<float, 2> origin, const geo::height_tiles::TileId& base,
                                                 const TileCameraView& camera, float pixel_error_budget,
                                                 std::uint32_t max_lod) {
    if (!base.in_quadtree()) {
        return unexpected(Error::invalid_argument("base tile " + base.debug() + " is outside the tiling quadtree"));
    }
    if (max_lod > geo::height_tiles::kMaxTileLod) {
        return unexpected(Error::invalid_argument("max_lod " + std::to_string(max_lod) + " exceeds the deepest level " +
                                                  std::to_string(geo::height_tiles::kMaxTileLod)));
    }
    const TileFrame frame = tile_frame(origin, base, camera);
    // Levels count down from the root: 0 is the coarsest, max_lod the finest.
    std::uint32_t level = max_lod;
    if (frame.depth <= 0.001f) {
        level = 0;
    } else if (frame.distance >= 0.1f) {
        // A NaN budget or distance passes no level and keeps the finest.
        for (std::uint32_t candidate = 0; candidate <= max_lod; ++candidate) {
            if (pixel_error_budget >= projected_diagonal(frame, camera.viewport_height, candidate)) {
                level = candidate;
                break;
            }
        }
    }
    if (level <= base.lod) return *base.ancestor_at(level);
    // A finer level: the base tile's centre is the lower corner of the
    // descendant x * 2^s + 2^(s - 1); below kMaxTileLod it fits 32 bits.
    const std::uint32_t shift = level - base.lod;
    const std::uint32_t half = 1u << (shift - 1);
    return geo::height_tiles::TileId{level, (base.x << shift) + half, (base.y << shift) + half};
}

float triangle_reduction(std::size_t full_count, std::span<const std::uint32_t> lod_levels,
                         std::uint32_t base_triangles_per_tile) {
    // Unsigned 32-bit counts that wrap, as the triangle counters do.
    const std::uint32_t full = base_triangles_per_tile * static_cast<std::uint32_t>(full_count);
    std::uint32_t reduced = 0;
    for (std::uint32_t lod : lod_levels) reduced += base_triangles_per_tile >> ((2u * lod) % 32);
    if (full == 0) return 0.0f;
    const float saved = (static_cast<float>(full) - static_cast<float>(reduced)) / static_cast<float>(full);
    return saved > 0.0f ? saved : 0.0f;
}

std::vector<geo::height_tiles::TileId> visible_tiles_nearest_first(const geo::height_tiles::TilingSystem& tiling,
                                                              const geo::height_tiles::TileCamera& camera,
                                                              std::uint32_t lod) {
    const std::vector<geo::height_tiles::TileId> visible = tiling.get_visible_tiles_at_lod(camera, lod);
    std::vector<float> distance;
    distance.reserve(visible.size());
    for (const geo::height_tiles::TileId& tile : visible) {
        const geo::height_tiles::TileRect rect = tiling.tile_rect(tile);
        const float dx = camera.position[0] - (rect.min_x + rect.width * 0.5f);
        const float dz = camera.position[2] - (rect.min_y + rect.height * 0.5f);
        distance.push_back(std::sqrt(dx * dx + dz * dz));
    }
    std::vector<std::size_t> order(visible.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A NaN distance never counts as nearer.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return distance[a] < distance[b]; });
    std::vector<geo::height_tiles::TileId> sorted;
    sorted.reserve(visible.size());
    for (std::size_t i : order) sorted.push_back(visible[i]);
    return sorted;
}

std::array<geo::height_tiles::TileId, 4> read_ahead_neighbours(const geo::height_tiles::TileId& tile) {
    const std::uint32_t left = tile.x == 0 ? 0 : tile.x - 1;
    const std::uint32_t lower = tile.y == 0 ? 0 : tile.y - 1;
    return {geo::height_tiles::TileId{tile.lod, left, tile.y}, geo::height_tiles::TileId{tile.lod, tile.x + 1, tile.y},
            geo::height_tiles::TileId{tile.lod, tile.x, lower}, geo::height_tiles::TileId{tile.lod, tile.x, tile.y + 1}};
}

}  // namespace qv::terrain::spike
