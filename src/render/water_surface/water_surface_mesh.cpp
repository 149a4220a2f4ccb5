/*
 * Generates the flat grid that the water sheet is drawn from, vertices first and then the indices
 * that refer to them by row and column.
 */
#include "render/water_surface/water_surface_mesh.hpp"

namespace qv::render::water_surface {

WaterSurfaceMesh build_water_surface_mesh() {
    constexpr std::uint32_t n = kWaterGridVertices;
    // 33 vertices span 32 cells, so a step is 1000 / 32 = 31.25 and the last vertex lands on +500.
    constexpr float step = 1000.0f / static_cast<float>(n - 1);
    WaterSurfaceMesh mesh;
    mesh.vertices.reserve(n * n);
    for (std::uint32_t r = 0; r < n; ++r)
        for (std::uint32_t c = 0; c < n; ++c)
            mesh.vertices.push_back({{-500.0f + step * static_cast<float>(c), 0.0f, -500.0f + step * static_cast<float>(r)},
                                     {static_cast<float>(c) / (n - 1), static_cast<float>(r) / (n - 1)},
                                     {0.0f, 1.0f, 0.0f}});
    mesh.indices.reserve((n - 1) * (n - 1) * 6);
    for (std::uint32_t r = 0; r + 1 < n; ++r)
        for (std::uint32_t c = 0; c + 1 < n; ++c) {
            // The cell's corner with the smallest x and z. Row 1, column 2 gives 35, and the
            // triangles 35, 36, 68 and 36, 69, 68 share the edge 36-68.
            const std::uint32_t i = n * r + c;
            mesh.indices.insert(mesh.indices.end(), {i, i + 1, i + n, i + 1, i + n + 1, i + n});
        }
    return mesh;
}

}  // namespace qv::render::water_surface
