/*
 * Builds the vertex and index lists of a square grid over the unit square, with the side chosen
 * from the DEM's size.
 */
#include "viewer/terrain/terrain_grid.hpp"

#include <algorithm>

namespace qv::viewer::terrain {

std::uint32_t grid_side(std::uint32_t width, std::uint32_t height) noexcept {
    std::uint32_t n = std::min(width, height);
    // Guarantees at least one cell, so the division by `cells` below never meets 0, even for an
    // empty DEM.
    if (n < 3) n = 2;
    return std::min(n, kMaxGridSide);
}

TerrainGrid build_terrain_grid(std::uint32_t width, std::uint32_t height) {
    TerrainGrid grid;
    const std::uint32_t n = grid_side(width, height);
    const std::uint32_t cells = n - 1;
    const float c = static_cast<float>(cells);
    grid.side = n;
    grid.vertices.reserve(std::size_t{n} * n * 4);
    for (std::uint32_t r = 0; r < n; ++r) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const float u = static_cast<float>(i) / c;
            const float v = static_cast<float>(r) / c;
            grid.vertices.insert(grid.vertices.end(), {u, v, u, v});
        }
    }
    grid.indices.reserve(std::size_t{cells} * cells * 6);
    for (std::uint32_t r = 0; r < cells; ++r) {
        for (std::uint32_t i = 0; i < cells; ++i) {
            // The cell's first corner; k + n lies one row further. With n = 3, cell (1, 1) has k =
            // 4 and corners 4, 5, 7, 8.
            const std::uint32_t k = r * n + i;
            grid.indices.insert(grid.indices.end(), {k, k + n, k + 1, k + 1, k + n, k + n + 1});
        }
    }
    return grid;
}

}  // namespace qv::viewer::terrain
