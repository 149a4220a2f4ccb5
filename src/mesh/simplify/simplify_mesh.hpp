// Reduces a triangle mesh to about a given share of its triangles by edge
// collapses that keep the surface's shape, then drops the vertices no
// triangle uses any more.
#pragma once

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh {

// The result keeps positions, the normals when the input has one per
// position, and the indices; texture coordinates and tangents are not
// carried. A ratio outside (0, 1] is refused first: "target_ratio must be in
// (0.0, 1.0], got 0". A mesh with an index beyond its vertices, or with a
// non-finite position, is refused too (InvalidArgument), because the
// collapse would read outside the mesh or build its error metric from NaN.
Result<TriangleMesh> simplify_mesh(const TriangleMesh& mesh, float target_ratio);

}  // namespace qv::mesh
