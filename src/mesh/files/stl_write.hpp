// The shared mesh written as a binary STL file: an 80-byte header led by
// "quarvex stl export", the triangle count, then per triangle its unit
// facet normal (from the corner positions, in the mesh's winding; (0, 0, 0)
// for a degenerate triangle) and its three corner positions, little-endian.
// Only positions and indices are used.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::files {

// Whether every edge of the triangle list is shared by exactly two
// triangles, edges taken without direction; a list without triangles is.
bool is_watertight(std::span<const std::uint32_t> indices);

// Writes the file and returns is_watertight of the mesh when `validate`
// asks for it (false otherwise). Checked before a byte is written: the
// count must fit the format's 32 bits and every corner must name a
// position ("export: triangle 1 references vertex 9 (out of 4)"), both
// Render errors. The file takes its place only once written in full
// (formats::ReplacingOutput): a failure to write (an Io error) leaves what
// was there before.
Result<bool> export_stl(std::string_view path, const mesh::TriangleMesh& mesh, bool validate);

}  // namespace qv::mesh::files
