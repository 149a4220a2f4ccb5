#include "terrain/clipmap/vertex.hpp"

#include "terrain/clipmap/saturating.hpp"

namespace qv::terrain::clipmap {

std::vector<VertexRing> decode_vertex_rings(std::span<const ClipmapVertex> vertices) {
    std::vector<VertexRing> rings;
    rings.reserve(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const float y = vertices[i].morph_data[1];
        // Globe meshes store ring r as -(r + 1) so that the sign tells them apart.
        const float ring = y < 0.0f ? -y - 1.0f : y;
        rings.push_back({static_cast<std::uint32_t>(i), saturating_u32(ring), vertices[i].morph_data[0] < 0.0f});
    }
    return rings;
}

std::vector<std::array<double, 2>> decode_vertex_uvs(std::span<const ClipmapVertex> vertices) {
    std::vector<std::array<double, 2>> uvs;
    uvs.reserve(vertices.size());
    for (const ClipmapVertex& v : vertices) uvs.push_back({static_cast<double>(v.uv[0]), static_cast<double>(v.uv[1])});
    return uvs;
}

}  // namespace qv::terrain::clipmap
