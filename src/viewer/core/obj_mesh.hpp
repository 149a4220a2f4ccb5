// The geometry of an OBJ file as the viewer loads it: the mesh alone (the
// viewer draws no OBJ materials or groups), and a file without a triangle
// refused, since there would be nothing to draw.
#pragma once

#include <string_view>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::viewer {

// The reader's errors as they are, or InvalidData "OBJ file has no faces".
Result<mesh::TriangleMesh> read_obj_mesh(std::string_view path);

}  // namespace qv::viewer
