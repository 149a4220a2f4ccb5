// The engine's CPU triangle mesh: positions, optional per-vertex normals,
// texture coordinates and tangents, and a triangle list of 32-bit indices.
// Meshes read from files, generated, instanced, simplified and uploaded are
// this type; renderers with a vertex record of their own use IndexedMesh
// (indexed_mesh.hpp). An attribute whose length differs from the vertex
// count is treated as absent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::mesh {

struct TriangleMesh {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<float, 4>> tangents;  // xyz and the bitangent sign
    std::vector<std::uint32_t> indices;

    // An empty mesh with room reserved in all five arrays.
    static TriangleMesh with_capacity(std::size_t vertices, std::size_t indices);

    std::size_t vertex_count() const noexcept { return positions.size(); }
    // Whole triangles only: one or two indices left over name none.
    std::size_t triangle_count() const noexcept { return indices.size() / 3; }
};

}  // namespace qv::mesh
