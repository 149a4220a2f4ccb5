// Instancing a mesh on the CPU: one copy per 4 x 4 transform, all copies in
// one mesh. Transforms are row-major (element (r, c) at 4r + c, translation
// in elements 3, 7 and 11) and act on column vectors; the fourth row is not
// read, so every transform is taken as affine.
#pragma once

#include <array>
#include <span>

#include "render/mesh_instancing/mesh_buffers.hpp"

namespace qv::mesh {

using RowMajorTransform = std::array<float, 16>;

// The inverse transpose of the transform's upper 3 x 3, row-major; all
// zeros when the block is singular or not finite.
std::array<float, 9> normal_matrix_row_major(const RowMajorTransform& transform) noexcept;

// N copies of the mesh: positions A p + t; normals by the inverse transpose
// of A, renormalised (zero when that is impossible: a singular A, a zero or
// non-finite normal); tangents' xyz by A, renormalised the same way, their
// w (the bitangent sign) kept; uvs copied; copy k's indices shifted by k V.
// Attributes the input does not have for every vertex are empty.
MeshBuffers instance_mesh(const MeshBuffers& base, std::span<const RowMajorTransform> transforms);

}  // namespace qv::mesh
