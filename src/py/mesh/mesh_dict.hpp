// The Python mesh dictionary: 'positions' (N, 3) and 'indices' (flat, a
// multiple of 3, or (M, 3)) required; 'normals' (N, 3), 'uvs' (N, 2) and
// 'tangents' (N, 4) optional; float32 positions and attributes, uint32
// indices. Written back with 'vertex_count' and 'triangle_count'.
#pragma once

#include <pybind11/pybind11.h>

#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::py {

// ValueError with the dictionary's messages ("mesh dict missing
// 'positions'", "positions array must have shape (N, 3)", ...).
mesh::TriangleMesh mesh_from_python_dict(const pybind11::dict& dict);

pybind11::dict mesh_to_python(const mesh::TriangleMesh& mesh);

}  // namespace qv::py
