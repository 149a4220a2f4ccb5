// Per-vertex tangents of a triangle mesh for normal mapping: the direction
// in which u grows, made orthogonal to the stored normal, and w = +1 or -1
// so that the bitangent is (normal x tangent) * w.
#pragma once

#include <array>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::tangents {

using Tangent = std::array<float, 4>;

inline constexpr Tangent kDefaultTangent = {1.0f, 0.0f, 0.0f, 1.0f};

// One tangent per vertex. Every triangle's uv gradient counts the same (no
// area weighting); a triangle whose uvs span no area (|det| < 1e-12) adds
// nothing. Without one uv and one normal per vertex, or with an index count
// that is not a multiple of 3, every vertex gets kDefaultTangent, as does a
// vertex whose tangent vanishes. Normals are used as stored (not made
// unit). Refused (InvalidArgument) when the triangles would be read and an
// index is not below the vertex count: "index {i} out of range for {n}
// vertices".
Result<std::vector<Tangent>> generate_tangents(const TriangleMesh& mesh);

}  // namespace qv::mesh::tangents
