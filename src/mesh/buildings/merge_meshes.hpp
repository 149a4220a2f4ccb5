// Several meshes as one: vertices concatenated in order, each mesh's indices
// moved past the vertices before it.
#pragma once

#include <span>

#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::buildings {

// Positions, normals and uvs are appended as they are; tangents of the
// result are empty. No meshes give an empty mesh.
TriangleMesh merge_meshes(std::span<const TriangleMesh> meshes);

}  // namespace qv::mesh::buildings
