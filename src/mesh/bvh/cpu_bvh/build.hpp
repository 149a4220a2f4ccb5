// build_bvh_cpu: a median-split BVH over an indexed mesh, for CPU visibility
// tests, the adjudication render pair and the viewer's pickable layers.
#pragma once

#include "mesh/bvh/cpu_bvh/types.hpp"
#include "foundation/core/error.hpp"

namespace qv::accel {

// Fails on a mesh without triangles and, before building anything, on a
// triangle that names a vertex the mesh does not have.
Result<BvhCPU> build_bvh_cpu(const MeshCPU& mesh);

}  // namespace qv::accel
