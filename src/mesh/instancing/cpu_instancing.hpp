// Instancing a mesh on the CPU: one copy per 4 x 4 transform, all copies in
// one mesh. Transforms act on column vectors (callers that list them row by
// row convert with foundation::math::from_row_major); the fourth row is not read,
// so every transform is taken as affine.
#pragma once

#include <array>
#include <span>

#include "foundation/math/matrix.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::instancing {

// N copies of the mesh: positions A p + t; normals by the inverse transpose
// of A (foundation::math::normal_matrix), renormalised (zero when that is impossible: a singular A, a zero or
// non-finite normal); tangents' xyz by A, renormalised the same way, their
// w (the bitangent sign) kept; uvs copied; copy k's indices shifted by k V.
// Attributes the input does not have for every vertex are empty.
TriangleMesh instance_mesh(const TriangleMesh& base, std::span<const foundation::math::Mat4> transforms);

}  // namespace qv::mesh::instancing
