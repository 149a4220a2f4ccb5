/*
 * Builds the grid in two passes: one appends a position, normal and uv per vertex, the other joins
 * neighbouring vertices into quads of two triangles. The second computes its indices from nx
 * alone, so it relies on the order in which the first appends.
 */
#include "mesh/grids/vertex_grid.hpp"

#include <string>

namespace qv::mesh::grids {

Result<mesh::TriangleMesh> grid_generate(std::uint32_t nx, std::uint32_t nz, std::array<float, 2> spacing,
                                         GridOrigin origin) {
    // Also keeps the later divisions by nx - 1 and nz - 1 away from zero.
    if (nx < 2 || nz < 2) return unexpected(Error::invalid_argument("nx and nz must be >= 2"));
    const auto [sx, sz] = spacing;
    if (!(sx > 0.0f) || !(sz > 0.0f)) return unexpected(Error::invalid_argument("spacing must be > 0"));
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
    const std::uint64_t count = std::uint64_t{nx} * nz;
    if (count > kMaxGridVertices)
        return unexpected(Error::invalid_argument("grid would have " + std::to_string(count) +
                                                  " vertices, more than " + std::to_string(kMaxGridVertices)));

    const bool centred = origin == GridOrigin::Center;
    // Half the grid's width, negated: nx = 5 and sx = 2 give -4, so x runs from -4 to 4.
    const float x0 = centred ? sx * static_cast<float>(nx - 1) * -0.5f : 0.0f;
    const float z0 = centred ? sz * static_cast<float>(nz - 1) * -0.5f : 0.0f;
    mesh::TriangleMesh grid = mesh::TriangleMesh::with_capacity(count, 6 * std::uint64_t{nx - 1} * (nz - 1));
    for (std::uint32_t j = 0; j < nz; ++j) {
        for (std::uint32_t i = 0; i < nx; ++i) {
            grid.positions.push_back({sx * static_cast<float>(i) + x0, 0.0f, sz * static_cast<float>(j) + z0});
            grid.normals.push_back({0.0f, 1.0f, 0.0f});
            grid.uvs.push_back({static_cast<float>(i) / static_cast<float>(nx - 1),
                                static_cast<float>(j) / static_cast<float>(nz - 1)});
        }
    }
    for (std::uint32_t j = 0; j + 1 < nz; ++j) {
        for (std::uint32_t i = 0; i + 1 < nx; ++i) {
            // The quad's corner with the lowest index. For nx = 3, j = 1, i = 0 it is 3, and the
            // triangles are (3, 6, 4) and (4, 6, 7).
            const std::uint32_t m = j * nx + i;
            // Both halves of the quad, split along (m + 1, m + nx), counter-clockwise seen from +y
            // so a renderer culling back faces keeps the whole grid.
            grid.indices.insert(grid.indices.end(), {m, m + nx, m + 1, m + 1, m + nx, m + nx + 1});
        }
    }
    return grid;
}

}  // namespace qv::mesh::grids
