// Wavefront OBJ files read into a triangle mesh. Only a regular file is
// opened; polygons are split into triangles, and every face corner becomes
// its own vertex, so positions, normals and texture coordinates stay paired
// as the file pairs them. Materials are not read.
#pragma once

#include <string_view>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::obj_read {

// The mesh of the file, with normals when the file gives them for every
// corner (else none) and texture coordinates likewise. A file without a
// face is an error, as are faces that point past the listed data.
Result<mesh::TriangleMesh> import_obj(std::string_view path);

// The same for OBJ text already in memory.
Result<mesh::TriangleMesh> parse_obj(std::string_view text);

}  // namespace qv::obj_read
