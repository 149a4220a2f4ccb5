/*
 * Joins meshes in two passes: the first totals the sizes so that positions and indices need one
 * allocation each, the second appends the data.
 */
#include "mesh/buildings/merge_meshes.hpp"

#include <cstdint>

namespace qv::mesh::buildings {

TriangleMesh merge_meshes(std::span<const TriangleMesh> meshes) {
    std::size_t vertices = 0, indices = 0;
    for (const TriangleMesh& m : meshes) {
        vertices += m.positions.size();
        indices += m.indices.size();
    }
    TriangleMesh merged;
    merged.positions.reserve(vertices);
    merged.indices.reserve(indices);
    for (const TriangleMesh& m : meshes) {
        // Must be read before this mesh's positions are added: after a first mesh of 4 vertices it
        // is 4, and index 0 of the second becomes 4.
        const auto offset = static_cast<std::uint32_t>(merged.positions.size());
        merged.positions.insert(merged.positions.end(), m.positions.begin(), m.positions.end());
        merged.normals.insert(merged.normals.end(), m.normals.begin(), m.normals.end());
        merged.uvs.insert(merged.uvs.end(), m.uvs.begin(), m.uvs.end());
        for (std::uint32_t i : m.indices) merged.indices.push_back(i + offset);
    }
    return merged;
}

}  // namespace qv::mesh::buildings
