/*
 * Makes a mesh whose arrays have storage but no elements, so both counts stay 0 until the caller
 * appends data.
 */
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh {

TriangleMesh TriangleMesh::with_capacity(std::size_t vertices, std::size_t index_count) {
    TriangleMesh mesh;
    mesh.positions.reserve(vertices);
    mesh.normals.reserve(vertices);
    mesh.uvs.reserve(vertices);
    mesh.tangents.reserve(vertices);
    mesh.indices.reserve(index_count);
    return mesh;
}

}  // namespace qv::mesh
