// Smooth per-vertex normals rebuilt from the triangles.
#pragma once

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::displacement {

// Replaces the normals by one per vertex: the mean of the (unnormalised,
// so area-weighted) face vectors of the whole triangles using the vertex,
// made unit; (0, 0, 1) where that mean is zero, a vertex of no triangle
// included. Trailing indices that form no triangle are ignored. Refused
// (InvalidArgument, the mesh unchanged) when an index is not below the
// vertex count: "index {i} out of range for {n} vertices".
Result<void> recompute_normals(TriangleMesh& mesh);

}  // namespace qv::mesh::displacement
