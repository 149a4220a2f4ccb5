/*
 * Pushes vertices along their normals by a height, either sampled bilinearly from a grid or
 * computed from a sine and cosine of x and y. Both entry points keep one order: check the indices,
 * make sure each vertex has a normal, move the positions in place, then rebuild the normals from
 * the moved triangles. With every index checked up front, the closing rebuild cannot refuse one
 * after the positions have changed.
 */
#include "mesh/displacement/displace.hpp"

#include <algorithm>
#include <cmath>

#include "mesh/displacement/recompute_normals.hpp"
#include "mesh/triangle_mesh/index_range.hpp"

namespace qv::mesh::displacement {

namespace {

constexpr float kMinSampleExtent = 1e-8f;

// The stored normals when there is one per vertex (used as they are), else
// normals rebuilt from the triangles.
Result<void> ensure_vertex_normals(TriangleMesh& mesh) {
    if (mesh.normals.size() == mesh.vertex_count()) return {};
    return recompute_normals(mesh);
}

// A sampling coordinate clamped to [0, 1], NaN counting as 0 (the first
// row or column, rather than a NaN weight that would spoil the height).
float clamp_sample_coordinate(float c) noexcept { return c > 0.0f ? std::min(c, 1.0f) : 0.0f; }

// Needs a finite, non-negative value, as converting NaN or a negative float to size_t is
// undefined; the sampler clamps its coordinates first.
std::size_t cell_floor(float f) noexcept { return static_cast<std::size_t>(std::floor(f)); }

float sample_bilinear(const HeightMap& map, float u, float v) noexcept {
    u = clamp_sample_coordinate(u);
    v = clamp_sample_coordinate(v);
    const float fx = u * static_cast<float>(map.columns - 1);
    const float fy = v * static_cast<float>(map.rows - 1);
    // Both column indices stop at the last column. On three columns, u = 0.75 gives fx = 1.5, an
    // even blend of columns 1 and 2; u = 1 gives x0 = x1 = 2 with weight 0.
    const std::size_t x0 = std::min(cell_floor(fx), map.columns - 1);
    const std::size_t y0 = std::min(cell_floor(fy), map.rows - 1);
    const std::size_t x1 = std::min(x0 + 1, map.columns - 1);
    const std::size_t y1 = std::min(y0 + 1, map.rows - 1);
    const float tx = fx - static_cast<float>(x0);
    const float ty = fy - static_cast<float>(y0);
    const auto at = [&](std::size_t y, std::size_t x) { return map.heights[y * map.columns + x]; };
    const float near_row = at(y0, x0) * (1.0f - tx) + at(y0, x1) * tx;
    const float far_row = at(y1, x0) * (1.0f - tx) + at(y1, x1) * tx;
    return near_row * (1.0f - ty) + far_row * ty;
}

}  // namespace

Result<void> displace_by_heightmap(TriangleMesh& mesh, const HeightMap& map, float scale, bool use_uvs) {
    // A zero side would make rows - 1 or columns - 1 wrap around in the sampler.
    if (map.rows == 0 || map.columns == 0)
        return unexpected(Error::invalid_argument("heightmap must have at least one row and one column"));
    QV_TRY(check_indices_in_range(mesh));
    QV_TRY(ensure_vertex_normals(mesh));
    const std::size_t n = mesh.vertex_count();
    if (n == 0) return {};

    const bool uv_space = use_uvs && mesh.uvs.size() == n;
    float min_x = mesh.positions[0][0], max_x = min_x, min_y = mesh.positions[0][1], max_y = min_y;
    if (!uv_space) {
        for (const auto& p : mesh.positions) {
            if (p[0] < min_x) min_x = p[0];
            if (p[0] > max_x) max_x = p[0];
            if (p[1] < min_y) min_y = p[1];
            if (p[1] > max_y) max_y = p[1];
        }
    }
    // Without the lower bound, a mesh flat in x would divide 0 by 0; with it, u is 0 throughout.
    const float extent_x = std::max(std::fabs(max_x - min_x), kMinSampleExtent);
    const float extent_y = std::max(std::fabs(max_y - min_y), kMinSampleExtent);
    for (std::size_t i = 0; i < n; ++i) {
        auto& p = mesh.positions[i];
        const float u = uv_space ? mesh.uvs[i][0] : (p[0] - min_x) / extent_x;
        const float v = uv_space ? mesh.uvs[i][1] : (p[1] - min_y) / extent_y;
        const float h = sample_bilinear(map, u, v) * scale;
        for (std::size_t a = 0; a < 3; ++a) p[a] += mesh.normals[i][a] * h;
    }
    return recompute_normals(mesh);
}

Result<void> displace_procedural(TriangleMesh& mesh, float amplitude, float frequency) {
    QV_TRY(check_indices_in_range(mesh));
    QV_TRY(ensure_vertex_normals(mesh));
    for (std::size_t i = 0; i < mesh.vertex_count(); ++i) {
        auto& p = mesh.positions[i];
        // Computed before the loop below changes p, so all three axes move by the same distance.
        const float d = amplitude * std::sin(frequency * p[0]) * std::cos(frequency * p[1]);
        for (std::size_t a = 0; a < 3; ++a) p[a] += mesh.normals[i][a] * d;
    }
    return recompute_normals(mesh);
}

}  // namespace qv::mesh::displacement
