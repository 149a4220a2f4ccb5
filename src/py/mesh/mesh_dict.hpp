// The Python mesh dictionary. Written as 'positions' (N, 3), 'normals'
// (N, 3), 'uvs' (N, 2) and 'tangents' (N, 4) float32 arrays (an attribute
// without one entry per vertex as an empty array of its width), flat uint32
// 'indices', 'vertex_count' and 'triangle_count'. Read from a dict whose
// arrays already have the dtype (float32 or uint32): nothing is cast.
#pragma once

#include <pybind11/pybind11.h>

#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::py::mesh {

// The checks run positions, normals, uvs, tangents, indices, the first
// failure raising:
// - a missing 'positions' or 'indices': ValueError "mesh dict missing
//   'positions'" ("... 'indices'"); a missing or None attribute is empty;
// - a value that is not a NumPy array of the dtype with the number of
//   dimensions (two; for indices two or one): TypeError naming the key;
// - a wrong column count: ValueError "positions array must have shape
//   (N, 3)" (normals, uvs, tangents alike), "indices array must have shape
//   (M, 3) when 2D";
// - flat indices that are not contiguous: TypeError "The given array is not
//   contiguous"; whose length is not a multiple of 3: ValueError "indices
//   length must be a multiple of 3".
// Two-dimensional arrays are read through their strides (a column slice, a
// Fortran-ordered or reversed array reads as its rows). Neither the counts
// of the attributes nor the indices are checked against the vertices.
qv::mesh::TriangleMesh mesh_from_python_dict(const pybind11::dict& dict);

// New arrays owning copies. A mesh without vertices has every per-vertex
// array of shape (0, 0).
pybind11::dict mesh_to_python(const qv::mesh::TriangleMesh& mesh);

}  // namespace qv::py::mesh
