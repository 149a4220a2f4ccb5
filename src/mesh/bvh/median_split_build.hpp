// build_bvh_cpu: a median-split BVH over a triangle mesh, for CPU visibility
// tests, the adjudication render pair and the viewer's pickable layers.
#pragma once

#include "mesh/bvh/median_split_records.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"
#include "foundation/core/error.hpp"

namespace qv::mesh::bvh {

// Reads the mesh's positions and its whole triangles (mesh.triangle_count()).
// Fails on a mesh without triangles and, before building anything, on a
// triangle that names a vertex the mesh does not have.
Result<BvhCPU> build_bvh_cpu(const mesh::TriangleMesh& mesh);

}  // namespace qv::mesh::bvh
