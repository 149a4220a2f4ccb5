// Texture coordinates projected from a mesh's own bounding box, replacing
// its uvs (one pair per vertex; none for a mesh without positions). Nothing
// else of the mesh changes, and no seam is cut: a spherical projection's u
// wraps from 1 to 0 inside the triangles that straddle it.
#pragma once

#include <cstdint>

#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::grids {

// Along axis 0 the uvs are (y, z), along 1 (x, z), along 2 or any larger
// value (x, y), each coordinate mapped from its range over the positions
// onto [0, 1] unflipped; a range below 1e-8 counts as 1e-8, so a flat
// coordinate maps to 0.
void uv_planar_unwrap(mesh::TriangleMesh& mesh, std::uint64_t axis);

// u the angle around y from the bounding box's centre (atan2 of z and x,
// 0 to 1), v the elevation (0 at the bottom, 1 at the top), both measured
// against the largest half extent of the box so that the result does not
// depend on where the mesh lies.
void uv_spherical_unwrap(mesh::TriangleMesh& mesh);

}  // namespace qv::mesh::grids
