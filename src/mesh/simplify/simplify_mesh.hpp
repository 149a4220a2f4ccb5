// Reduces a triangle mesh to a share of its triangles by collapsing the
// cheapest edge again and again, the cost of an edge being the plane-quadric
// error of putting the merged vertex at the edge's midpoint (boundary edges
// cost ten times as much). The result is compacted and its normals are
// recomputed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::simplify {

// The upper triangle of a symmetric 4x4 plane-quadric matrix: aa, ab, ac,
// ad, bb, bc, bd, cc, cd, dd.
using Quadric = std::array<double, 10>;

// The error under quadrics[a] + quadrics[b] of the midpoint of positions a
// and b; negative or NaN gives 0, a boundary edge costs ten times as much.
// Both indices must be within both arrays.
double compute_collapse_cost(const std::vector<std::array<double, 3>>& positions,
                             const std::vector<Quadric>& quadrics, std::uint32_t a, std::uint32_t b, bool boundary);

// The target is ceil(target_ratio * triangles), at least 1. Merged vertices
// take the midpoint of the two positions and the mean of the two uvs (uvs
// and tangents are carried when there is one per vertex; the survivor keeps
// its tangent); the output keeps the used vertices in their input order and
// gets area-weighted normals ((0, 0, 1) where they cancel). Collapses run in
// a fixed order, so two calls give identical meshes. A ratio within 1e-7 of
// 1 returns an exact copy. Refused (InvalidArgument), in this order:
// "target_ratio must be in (0.0, 1.0], got 1.5", "Cannot simplify an empty
// mesh", "Mesh has no triangles to simplify", "index 7 at position 2 is out
// of bounds for 3 vertices".
Result<TriangleMesh> simplify_mesh(const TriangleMesh& mesh, float target_ratio);

}  // namespace qv::mesh::simplify
