/*
 * Builds the terrain's vertex and index arrays row by row and predicts their byte sizes without
 * allocating. Vertex (i, j) sits at index j * grid + i, the numbering the triangles depend on.
 */
#include "scene/raster/scene_grid.hpp"

#include "foundation/memory/saturating.hpp"

namespace qv::scene {

std::uint32_t effective_grid(std::optional<std::uint32_t> requested) noexcept {
    if (!requested) return kDefaultGrid;
    // 0, 1 and 2 all become 2, the smallest grid that still has a cell; the step divides by grid -
    // 1.
    return *requested >= 3 ? *requested : 2;
}

std::uint64_t scene_grid_vertex_bytes(std::uint32_t grid) noexcept {
    // Widened before the product: 70000 * 70000 would already wrap in 32 bits.
    return foundation::memory::saturating_mul(16, std::uint64_t{grid} * grid);
}

std::uint64_t scene_grid_index_bytes(std::uint32_t grid) noexcept {
    const std::uint64_t cells = grid - 1ull;
    return foundation::memory::saturating_mul(24, cells * cells);
}

SceneGrid build_scene_grid(std::uint32_t grid) {
    SceneGrid mesh;
    const std::uint32_t cells = grid - 1;
    // One f32 step multiplied by the index, so every row lands on the same
    // positions whatever the rounding of a running sum would do.
    const float step = kGridSize / static_cast<float>(cells);
    mesh.vertices.reserve(static_cast<std::size_t>(grid) * grid * 4);
    for (std::uint32_t j = 0; j < grid; ++j) {
        for (std::uint32_t i = 0; i < grid; ++i) {
            mesh.vertices.push_back(kGridMin + step * static_cast<float>(i));
            mesh.vertices.push_back(kGridMin + step * static_cast<float>(j));
            // Divided afresh for each vertex, so the last column gets exactly u = 1.
            mesh.vertices.push_back(static_cast<float>(i) / static_cast<float>(cells));
            mesh.vertices.push_back(static_cast<float>(j) / static_cast<float>(cells));
        }
    }
    mesh.indices.reserve(static_cast<std::size_t>(cells) * cells * 6);
    for (std::uint32_t j = 0; j < cells; ++j) {
        for (std::uint32_t i = 0; i < cells; ++i) {
            const std::uint32_t a = j * grid + i;
            const std::uint32_t b = (j + 1) * grid + i;
            // For grid = 3 the first cell has a = 0 and b = 3, giving triangles 0, 3, 1 and 1, 3,
            // 4.
            mesh.indices.insert(mesh.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    }
    return mesh;
}

}  // namespace qv::scene
