// Two fixed shapes whose tangent frames are known by construction, for
// checking a normal-mapping pipeline against: a cube of 24 vertices (four
// per face, each face's uvs (0,0), (1,0), (1,1), (0,1)) and a planar grid in
// xz facing +y.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "mesh/tangents/tbn_frames.hpp"

namespace qv::mesh::tangents {

struct TbnShape {
    std::vector<TbnVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// The cube spanning -1 to 1, faces +z, -z, -x, +x, -y, +y in that order,
// each the triangles (4f, 4f+1, 4f+2) and (4f+2, 4f+3, 4f).
TbnShape tbn_reference_cube();

// Beyond this many vertices the plane is refused before anything is
// allocated (its frames become Python objects, a few hundred bytes each).
inline constexpr std::uint64_t kMaxTbnPlaneVertices = std::uint64_t{1} << 18;

// width x height vertices, row j (along z) outer and column k (along x)
// inner, at (2u - 1, 0, 2v - 1) with u = k / (width - 1), v = j / (height -
// 1), normal (0, 1, 0) and uv (u, v). Refused (InvalidArgument): a side
// below 2, "width and height must be >= 2"; more vertices than the limit,
// "plane would have {count} vertices, more than 262144".
Result<TbnShape> tbn_reference_plane(std::uint32_t width, std::uint32_t height);

}  // namespace qv::mesh::tangents
