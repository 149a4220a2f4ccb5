#include "trace/hybrid/fused_tiling.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "points/splat/fused_scene_builder.hpp"
#include "render/terrain_minmax/terrain_heightfield.hpp"

namespace qv::trace::hybrid {

std::vector<TileRect> render_fused::fused_tiles(std::uint32_t width, std::uint32_t height, std::uint32_t tile_width,
                                                std::uint32_t tile_height) {
    tile_width = std::max(tile_width, 1u);
    tile_height = std::max(tile_height, 1u);
    std::vector<TileRect> tiles;
    if (width == 0 || height == 0) return tiles;
    const std::uint64_t across = (std::uint64_t{width} + tile_width - 1) / tile_width;
    const std::uint64_t down = (std::uint64_t{height} + tile_height - 1) / tile_height;
    tiles.reserve(static_cast<std::size_t>(across * down));
    for (std::uint32_t y = 0; y < height;) {
        const std::uint32_t h = std::min(height - y, tile_height);
        for (std::uint32_t x = 0; x < width;) {
            const std::uint32_t w = std::min(width - x, tile_width);
            tiles.push_back(TileRect{x, y, w, h});
            x += w;
        }
        y += h;
    }
    return tiles;
}

Result<std::pair<std::uint32_t, std::uint32_t>> render_fused::fused_tile_size(
    std::uint32_t width, std::uint32_t height, std::optional<std::pair<std::uint32_t, std::uint32_t>> tile) {
    if (tile) {
        const auto [tw, th] = *tile;
        if (tw == 0 || th == 0 || tw > width || th > height) {
            return unexpected(Error::render("tile " + std::to_string(tw) + "x" + std::to_string(th) +
                                 " must be at least 1x1 and fit the " + std::to_string(width) + "x" +
                                 std::to_string(height) + " image"));
        }
        return *tile;
    }
    if (std::uint64_t{width} * height > kFusedSingleTilePixels) {
        return std::pair{std::min(width, kFusedMaxTileSide), std::min(height, kFusedMaxTileSide)};
    }
    return std::pair{width, height};
}

namespace {

// Boxes come from the first level whose blocks are at most 8 across and down.
constexpr std::uint32_t kFusedTerrainLevelSide = 8;

}  // namespace

Result<std::vector<points::splat::Aabb>> render_fused::terrain_tiles(const points::splat::FusedTerrainDesc& terrain) {
    auto mips = ::qv::render::terrain_minmax::build_minmax_mips(terrain.heights, terrain.width, terrain.height);
    if (!mips) return unexpected(std::move(mips).error());
    const std::size_t levels = mips->levels.size();
    std::size_t g = levels - 1;
    for (std::size_t level = 0; level < levels; ++level) {
        const auto [n, m] = mips->level_sizes[level];
        if (n <= kFusedTerrainLevelSide && m <= kFusedTerrainLevelSide) {
            g = level;
            break;
        }
    }
    const auto [n, m] = mips->level_sizes[g];
    const auto& entries = mips->levels[g];
    const auto [cells_across, cells_down] = mips->cells;
    const float sx = terrain.spacing_x;
    const float sz = terrain.spacing_y;
    const float e = terrain.exaggeration;
    const float x0 = (static_cast<float>(terrain.width) - 1.0f) * -0.5f * sx;
    const float z0 = (static_cast<float>(terrain.height) - 1.0f) * -0.5f * sz;
    const std::uint64_t block = std::uint64_t{1} << g;
    auto clamp_cells = [](std::uint64_t index, std::uint32_t cells) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(index, cells));
    };

    std::vector<points::splat::Aabb> boxes;
    for (std::uint32_t o = 0; o < m; ++o) {
        const std::uint32_t z_lo = clamp_cells(o * block, cells_down);
        const std::uint32_t z_hi = clamp_cells((o + 1) * block, cells_down);
        if (z_lo == z_hi) continue;
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto [lo, hi] = entries[std::size_t{o} * n + i];
            if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
            const std::uint32_t x_lo = clamp_cells(i * block, cells_across);
            const std::uint32_t x_hi = clamp_cells((i + 1) * block, cells_across);
            if (x_lo == x_hi) continue;
            const float pad = (std::max(std::fabs(lo), std::fabs(hi)) + 1.0f) * 0.001f;
            boxes.push_back(points::splat::Aabb{
                {static_cast<float>(x_lo) * sx + x0, lo * e - pad * e, static_cast<float>(z_lo) * sz + z0},
                {static_cast<float>(x_hi) * sx + x0, hi * e + pad * e, static_cast<float>(z_hi) * sz + z0}});
        }
    }
    return boxes;
}

}  // namespace qv::trace::hybrid
