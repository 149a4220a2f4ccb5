// Welding a triangle soup into an indexed mesh: vertices whose positions
// fall in the same cell of a fine grid, and whose texture coordinates agree
// when there are any, become one vertex. Triangles that collapse are
// dropped, each merged vertex gets the mean texture coordinates of its
// members and normals are recomputed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::topology {

struct WeldOptions {
    float position_epsilon = 1e-5f;  // edge length of the position grid
    float uv_epsilon = 1e-4f;        // largest per-component uv difference that merges
};

struct WeldResult {
    TriangleMesh mesh;
    std::vector<std::uint32_t> remap;  // welded index of every input vertex
    std::size_t collapsed = 0;         // input vertices minus welded vertices
};

// Only a vertex's own cell is searched (round(x / epsilon) per axis, halves
// away from zero, NaN as 0), so two vertices weld exactly when their cells
// are equal; the first vertex of a cell keeps its position. With uvs (one
// per position; another count is ignored) a vertex joins the first welded
// vertex of its cell whose first member's uv is within uv_epsilon per
// component. Welded vertices are numbered in order of first appearance;
// normals are the normalised sum of the unit normals of the kept triangles
// ((0, 1, 0) for a vertex in none); the mesh has no tangents and uvs for
// every vertex ((0, 0) without input uvs). Whole triangles only: one or two
// indices left over are ignored. No positions give an empty result.
// Refused (InvalidArgument): "position_epsilon must be finite and
// positive", "uv_epsilon must be finite and non-negative", and a triangle
// naming a vertex at or past the vertex count, "index {i} out of range for
// {n} vertices".
Result<WeldResult> weld_mesh(std::span<const std::array<float, 3>> positions, std::span<const std::uint32_t> indices,
                             std::span<const std::array<float, 2>> uvs, const WeldOptions& options);

}  // namespace qv::mesh::topology
