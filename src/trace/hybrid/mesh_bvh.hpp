// The BVH of a hybrid mesh as the kernel traverses it: built over the
// mesh's triangles with the options the kernel's traversal expects (up to
// four triangles a leaf) and converted to the kernel's node records, in
// the builder's order.
#pragma once

#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/bvh/types.hpp"
#include "trace/mesh_atlas/records.hpp"

namespace qv::trace::hybrid {

// The builder's error unchanged (an empty list is refused there): each
// caller names the failure in its own words.
Result<std::vector<trace::mesh_atlas::BvhNode>> mesh_bvh_records(std::span<const mesh::bvh::Triangle> triangles);

}  // namespace qv::trace::hybrid
