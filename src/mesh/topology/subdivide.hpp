// Loop subdivision of a triangle mesh: each level splits every triangle into
// four, puts a new vertex on every edge and moves the old vertices by Loop's
// valence weights. Named crease edges (and, while boundary preservation is
// on, the open boundary) stay sharp: their new vertices sit at the edge
// midpoints, and a vertex on two or more of them follows the crease rule
// 0.75 p + 0.125 (a + b) along its two feature neighbours instead of the
// smooth rule. Texture coordinates (when there is one per vertex) get the
// positions' weights; normals are recomputed after every level; tangents are
// left as they are (after a level their count no longer matches).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::topology {

// An edge named by its two end vertices, in either order.
using CreasePair = std::array<std::uint32_t, 2>;

// Every order is fixed, so two calls give identical meshes: edge points are
// numbered in ascending order of their edge (smaller index first), a vertex's
// neighbours are walked in ascending index order. Old vertices keep their
// indices at every level. The two halves of a crease edge stay crease edges
// at the next level, so creases stay sharp at any level count; a pair that
// names no edge of the mesh still marks its end vertices as features.
//
// levels 0 returns the mesh as it is. Refused before any work
// (InvalidArgument): a result whose index count or vertex count would pass
// the 32-bit range, "subdivision result too large: {triangles} triangles";
// a triangle naming a vertex at or past the vertex count, "index {i} out of
// range for {n} vertices".
Result<TriangleMesh> subdivide_triangles_with_options(const TriangleMesh& mesh, std::uint32_t levels,
                                                      std::span<const CreasePair> creases, bool preserve_boundary);

}  // namespace qv::mesh::topology
