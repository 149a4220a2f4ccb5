// Basic shapes as CPU meshes, unit sized around the origin unless a radius
// says otherwise. Every generator fills positions, normals and uvs for each
// vertex and leaves tangents empty. All arithmetic is single precision, and
// angles come from the single-precision sine and cosine of a fraction of
// the single-precision half and full turn, so that the same counts always
// give the same bits.
//
// Winding: seen from the side the normals face, the triangles of the plane,
// the sphere and the torus run counter-clockwise, those of the box, the
// cylinder and the cone (caps included) clockwise.
//
// The generators trust their counts: callers with counts from outside go
// through generate_primitive (primitive.hpp), which refuses a mesh too large
// for 32-bit indices before anything is allocated.
#pragma once

#include <cstdint>

#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::primitives {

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

// The cube from -0.5 to 0.5 on every axis, four vertices a face (24), faces
// +X, -X, +Y, -Y, +Z, -Z, each with uvs (0, 0), (1, 0), (1, 1), (0, 1).
mesh::TriangleMesh generate_box();

// The side of a cylinder of `radius` around the Y axis from y = -0.5 to
// 0.5, at least 3 segments round and 1 row high, and with caps a top and a
// bottom disc.
mesh::TriangleMesh generate_cylinder(std::uint32_t segments, std::uint32_t height_segments, float radius,
                                     bool include_caps);

// A cone from a base of `radius` at y = -0.5 to the apex (0, 0.5, 0), counts
// as the cylinder's, with caps a base disc.
mesh::TriangleMesh generate_cone(std::uint32_t segments, std::uint32_t height_segments, float radius,
                                 bool include_caps);

// A ring torus around the Y axis: at least 3 segments round the ring and 3
// round the tube; the ring radius is at most 0.35, the tube radius at most
// 0.15, so the torus stays within the unit cube.
mesh::TriangleMesh generate_torus(std::uint32_t radial_segments, std::uint32_t tube_segments, float radius,
                                  float tube_radius);

enum class CapSide { Top, Bottom };

// Appends a disc at height y facing +Y (top) or -Y (bottom): a centre
// vertex with uv (0.5, 0.5), then segments + 1 rim vertices (the last
// repeats the first), one triangle a segment. `segments` is at least 1.
void add_cylinder_cap(mesh::TriangleMesh& mesh, std::uint32_t segments, CapSide side, float radius, float y);

}  // namespace qv::mesh::primitives
