// A triangle mesh of one vertex record, for renderers whose vertex buffer
// holds a layout of their own: the vertices are uploaded as they are, so
// the record's bytes are the buffer's. Meshes that carry more (the clipmap's
// ring ranges, a scatter cluster's bounds) derive from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::mesh {

template <typename Vertex, typename Index = std::uint32_t>
struct IndexedMesh {
    std::vector<Vertex> vertices;
    std::vector<Index> indices;  // three a triangle

    std::size_t vertex_count() const noexcept { return vertices.size(); }
    // Whole triangles only: one or two indices left over name none.
    std::size_t triangle_count() const noexcept { return indices.size() / 3; }
};

}  // namespace qv::mesh
