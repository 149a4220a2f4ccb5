// The check of the operations that read a mesh's triangles: every index
// must name a vertex (indices the record itself never checks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh {

// Refused (InvalidArgument) at the first index, in index order, that is not
// below the vertex count: "index {i} out of range for {n} vertices".
Result<void> check_indices_in_range(std::span<const std::uint32_t> indices, std::size_t vertex_count);
// The same for the mesh's own indices and vertices.
Result<void> check_indices_in_range(const TriangleMesh& mesh);

}  // namespace qv::mesh
