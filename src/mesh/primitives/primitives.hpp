// Basic shapes as CPU meshes, unit sized around the origin unless a radius
// says otherwise. Every generator fills positions, normals and uvs for each
// vertex and leaves tangents empty. All arithmetic is single precision, and
// angles come from the single-precision sine and cosine of a fraction of
// the single-precision half and full turn, so that the same counts always
// give the same bits.
#pragma once

#include <cstdint>

#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::primitives {

// A grid of x by y cells (0 is taken as 1) over the unit square in the XY
// plane centred on the origin (z = 0): rows from y = -0.5 up, columns from
// x = -0.5 right, normals (0, 0, 1), uv (column / x, 1 - row / y), two
// triangles a cell.
mesh::TriangleMesh generate_plane(std::uint32_t x, std::uint32_t y);

// A latitude-longitude sphere of at least 2 rings (from the +Y pole down)
// and 3 segments, centred on the origin. Its seam repeats the first column
// (u = 0 and u = 1) and each pole is a ring of coincident vertices, whose
// degenerate triangles stay in the mesh. A zero radius gives zero normals.
mesh::TriangleMesh generate_sphere(std::uint32_t rings, std::uint32_t segments, float radius);

}  // namespace qv::primitives
