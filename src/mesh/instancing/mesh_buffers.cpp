/*
 * Gives an empty mesh with storage reserved for every array; sizes stay zero, so callers append
 * rather than assign by index.
 */
#include "mesh/instancing/mesh_buffers.hpp"

namespace qv::mesh {

MeshBuffers MeshBuffers::with_capacity(std::size_t vertices, std::size_t index_count) {
    MeshBuffers mesh;
    mesh.positions.reserve(vertices);
    mesh.normals.reserve(vertices);
    mesh.uvs.reserve(vertices);
    mesh.tangents.reserve(vertices);
    mesh.indices.reserve(index_count);
    return mesh;
}

}  // namespace qv::mesh
