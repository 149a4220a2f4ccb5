#include "terrain/spike/grid_mesh.hpp"

#include "foundation/memory/saturating.hpp"

namespace qv::terrain::spike {

std::uint32_t effective_grid(std::uint32_t requested) noexcept { return requested < 3 ? 2u : requested; }

namespace {

// Texture coordinate of grid line i in -1..n: i / (n - 1), the outer ring
// past 1 by one step.
float grid_coordinate(std::int64_t i, std::uint32_t n) {
    const float denominator = static_cast<float>(n - 1);
    if (i == static_cast<std::int64_t>(n)) return 1.0f + 1.0f / denominator;
    return static_cast<float>(i) / denominator;
}

}  // namespace

std::uint64_t grid_vertex_bytes(std::uint32_t grid) noexcept {
    const std::uint64_t side = effective_grid(grid) + 2ull;
    return foundation::memory::saturating_mul(16, foundation::memory::saturating_mul(side, side));
}

std::uint64_t grid_index_bytes(std::uint32_t grid) noexcept {
    const std::uint64_t quads = effective_grid(grid) + 1ull;
    return foundation::memory::saturating_mul(24, foundation::memory::saturating_mul(quads, quads));
}

GridMesh build_grid_mesh(std::uint32_t requested) {
    GridMesh mesh;
    const std::uint32_t n = effective_grid(requested);
    mesh.grid = n;
    const float step = 3.0f / static_cast<float>(n - 1);
    const std::uint32_t side = n + 2;
    mesh.vertices.reserve(static_cast<std::size_t>(side) * side * 4);
    for (std::int64_t r = -1; r <= static_cast<std::int64_t>(n); ++r) {
        for (std::int64_t c = -1; c <= static_cast<std::int64_t>(n); ++c) {
            mesh.vertices.push_back(-1.5f + step * static_cast<float>(c));
            mesh.vertices.push_back(-1.5f + step * static_cast<float>(r));
            mesh.vertices.push_back(grid_coordinate(c, n));
            mesh.vertices.push_back(grid_coordinate(r, n));
        }
    }
    mesh.indices.reserve(static_cast<std::size_t>(n + 1) * (n + 1) * 6);
    for (std::uint32_t q = 0; q <= n; ++q) {
        for (std::uint32_t k = 0; k <= n; ++k) {
            const std::uint32_t a = q * side + k;
            const std::uint32_t b = a + side;
            const std::uint32_t c = a + 1;
            const std::uint32_t d = b + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, c, c, b, d});
        }
    }
    return mesh;
}

}  // namespace qv::terrain::spike
