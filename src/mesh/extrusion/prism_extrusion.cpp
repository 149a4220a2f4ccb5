/*
 * Builds the prism's arrays from the cleaned ring and fill triangles that vavadovote_polygon
 * returns. Vertices lie in three blocks, bottom cap, top cap and walls, and the indices follow the
 * same order, so each block is addressed by a computed offset into arrays sized once. Caps and
 * walls share no vertices, which lets each keep its own flat normals and uvs.
 */
#include "mesh/extrusion/prism_extrusion.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "mesh/extrusion/vavadovoted_polygon.hpp"

namespace qv::mesh::extrusion {
namespace {

constexpr float kShortestWall = 1e-6f;

}  // namespace

PrismArrays extrude_polygon(std::span<const std::array<float, 2>> ring, float height) {
    // From here on only base->ring counts: it may have fewer points than the input, and may run
    // the other way.
    const std::optional<VavadovotedPolygon> base = vavadovote_polygon(ring);
    if (!base) return {};
    const std::size_t nv = base->base_vertices.size();
    const std::size_t triangles = base->base_indices.size() / 3;
    const std::size_t nr = base->ring.size();

    // Indices are u32: a mesh they cannot number is refused like an empty one.
    const std::size_t vertex_count = 2 * nv + 4 * nr;
    // The highest index is one below the vertex count, so exactly 2^32 vertices still fit.
    if (vertex_count > std::size_t{std::numeric_limits<std::uint32_t>::max()} + 1) return {};
    PrismArrays out;
    out.positions.resize(vertex_count);
    out.normals.resize(vertex_count);
    out.uvs.resize(vertex_count);
    // Two caps take three indices per triangle each, and a wall takes six. A square filled with 4
    // vertices and 2 triangles gives 8 + 16 = 24 vertices and 12 + 24 = 36 indices.
    out.indices.resize(6 * triangles + 6 * nr);

    const std::array<float, 2> scale = cap_uv_scale(base->bbox_size);
    // Bottom vertex i and top vertex nv + i are the same fill point, so one set of triangles
    // serves both caps by adding nv. A point 1 from the left of a box 4 wide gets u = 0.25.
    for (std::size_t i = 0; i < nv; ++i) {
        const polygon_fill::Point p = base->base_vertices[i];
        const std::array<float, 2> uv{scale[0] != 0.0f ? (p.x - base->bbox_min[0]) * scale[0] : 0.0f,
                                      scale[1] != 0.0f ? (p.y - base->bbox_min[1]) * scale[1] : 0.0f};
        out.positions[i] = {p.x, 0.0f, p.y};
        out.normals[i] = {0.0f, -1.0f, 0.0f};
        out.uvs[i] = uv;
        out.positions[nv + i] = {p.x, height, p.y};
        out.normals[nv + i] = {0.0f, 1.0f, 0.0f};
        out.uvs[nv + i] = uv;
    }

    // The base triangles are clockwise in the ring's plane, so they face up
    // once y becomes z: the top keeps their order, the bottom reverses it.
    const auto top = static_cast<std::uint32_t>(nv);
    const std::size_t top_start = 3 * triangles;
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t a = base->base_indices[3 * t], b = base->base_indices[3 * t + 1],
                            c = base->base_indices[3 * t + 2];
        out.indices[3 * t] = a;
        out.indices[3 * t + 1] = c;
        out.indices[3 * t + 2] = b;
        out.indices[top_start + 3 * t] = a + top;
        out.indices[top_start + 3 * t + 1] = b + top;
        out.indices[top_start + 3 * t + 2] = c + top;
    }

    const std::size_t wall_start = 6 * triangles;
    for (std::size_t k = 0; k < nr; ++k) {
        const std::array<float, 2>& p0 = base->ring[k];
        const std::array<float, 2>& p1 = base->ring[(k + 1) % nr];
        const float u0 = base->ring_u[k];
        float u1 = k + 1 < nr ? base->ring_u[k + 1] : 1.0f;
        if (u1 < u0) u1 = 1.0f;
        const float dx = p1[0] - p0[0], dz = p1[1] - p0[1];
        const float length = std::sqrt(dx * dx + dz * dz);
        // The ring has been turned counter-clockwise, so outward is to the right of the edge: from
        // (0, 0) to (1, 0) the normal is (0, 0, -1). An edge too short to give a reliable
        // direction gets a zero normal.
        const std::array<float, 3> normal =
            length > kShortestWall ? std::array<float, 3>{dz / length, 0.0f, -dx / length} : std::array<float, 3>{};

        const std::size_t first = 2 * nv + 4 * k;
        out.positions[first] = {p0[0], 0.0f, p0[1]};
        out.positions[first + 1] = {p1[0], 0.0f, p1[1]};
        out.positions[first + 2] = {p0[0], height, p0[1]};
        out.positions[first + 3] = {p1[0], height, p1[1]};
        out.uvs[first] = {u0, 0.0f};
        out.uvs[first + 1] = {u1, 0.0f};
        out.uvs[first + 2] = {u0, 1.0f};
        out.uvs[first + 3] = {u1, 1.0f};
        for (std::size_t v = 0; v < 4; ++v) out.normals[first + v] = normal;
        const auto base_vertex = static_cast<std::uint32_t>(first);
        std::uint32_t* wall = &out.indices[wall_start + 6 * k];
        // Corners 0 and 1 are the bottom start and end, 2 and 3 those at `height`. The order 0, 2,
        // 1 and 2, 3, 1 winds both triangles to match the outward normal when the height is
        // positive.
        for (std::uint32_t offset : {0u, 2u, 1u, 2u, 3u, 1u}) *wall++ = base_vertex + offset;
    }
    return out;
}

}  // namespace qv::mesh::extrusion
