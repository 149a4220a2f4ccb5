// build_bvh: a surface-area-heuristic BVH over a flat triangle list, for the
// path tracers (which upload the node list unchanged).
#pragma once

#include <span>

#include "mesh/bvh/types.hpp"
#include "foundation/core/error.hpp"

namespace qv::mesh::bvh {

// Fails with "CPU BVH build failed", caused by the reason, when the list is
// empty. Pure: reads the triangles, touches no shared state.
Result<BvhHandle> build_bvh(std::span<const Triangle> triangles, const BuildOptions& options);

}  // namespace qv::mesh::bvh
