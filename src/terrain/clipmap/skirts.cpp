#include "terrain/clipmap/skirts.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace qv::clipmap {

SkirtBuilder::SkirtBuilder(std::span<const ClipmapVertex> ring_vertices, std::uint32_t ring)
    : ring_vertices_(ring_vertices), ring_(ring) {}

std::uint32_t SkirtBuilder::skirt_vertex_index(std::uint32_t ring_vertex) {
    if (const auto found = skirt_index_map_.find(ring_vertex); found != skirt_index_map_.end()) return found->second;
    ClipmapVertex skirt = ring_vertices_[ring_vertex];
    // Same place as the ring vertex; the negative weight tells the vertex
    // shader to hang it down by the skirt depth instead of morphing it.
    skirt.morph_data = {-1.0f, static_cast<float>(ring_)};
    const auto index = static_cast<std::uint32_t>(ring_vertices_.size() + skirt_vertices_.size());
    skirt_vertices_.push_back(skirt);
    skirt_index_map_.emplace(ring_vertex, index);
    return index;
}

Result<MeshPiece> make_ring_skirts(std::span<const ClipmapVertex> ring_vertices,
                                   std::span<const std::uint32_t> ring_indices, std::uint32_t ring) {
    // An edge entered by one triangle and removed by the next that uses it:
    // what is left are the edges of an odd number of triangles, the ring's
    // boundaries, each with the winding of the triangle that entered it. The
    // ordered map keeps the skirt order, and so the buffers, deterministic.
    using Key = std::pair<std::uint32_t, std::uint32_t>;
    std::map<Key, Key> boundary;
    const std::size_t whole = ring_indices.size() - ring_indices.size() % 3;
    for (std::size_t t = 0; t < whole; t += 3) {
        const std::uint32_t corners[3] = {ring_indices[t], ring_indices[t + 1], ring_indices[t + 2]};
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = corners[e];
            const std::uint32_t b = corners[(e + 1) % 3];
            if (a >= ring_vertices.size() || b >= ring_vertices.size()) {
                return unexpected(Error::invalid_argument("clipmap ring index " + std::to_string(std::max(a, b)) +
                                                          " is outside the ring's " +
                                                          std::to_string(ring_vertices.size()) + " vertices"));
            }
            const Key key{std::min(a, b), std::max(a, b)};
            if (const auto found = boundary.find(key); found != boundary.end()) {
                boundary.erase(found);
            } else {
                boundary.emplace(key, Key{a, b});
            }
        }
    }

    SkirtBuilder builder(ring_vertices, ring);
    MeshPiece skirts;
    skirts.indices.reserve(boundary.size() * 6);
    for (const auto& [key, edge] : boundary) {
        const auto [a, b] = edge;
        const std::uint32_t sa = builder.skirt_vertex_index(a);
        const std::uint32_t sb = builder.skirt_vertex_index(b);
        skirts.indices.insert(skirts.indices.end(), {a, b, sa, b, sb, sa});
    }
    skirts.vertices = std::move(builder).take_vertices();
    return skirts;
}

void drop_outer_boundary_skirts(std::span<const ClipmapVertex> ring_vertices, std::vector<std::uint32_t>& skirt_indices,
                                float outer_extent, float cell_size) {
    float tolerance = 0.01f * cell_size;
    if (!(tolerance > 0.001f)) tolerance = 0.001f;
    const float edge = outer_extent - tolerance;
    const auto on_outer_square = [&](std::uint32_t index) {
        if (index >= ring_vertices.size()) return false;
        const auto& p = ring_vertices[index].position;
        return std::fmax(std::fabs(p[0]), std::fabs(p[1])) >= edge;
    };

    std::vector<std::uint32_t> kept;
    kept.reserve(skirt_indices.size());
    for (std::size_t g = 0; g + 6 <= skirt_indices.size(); g += 6) {
        if (on_outer_square(skirt_indices[g]) && on_outer_square(skirt_indices[g + 1])) continue;
        kept.insert(kept.end(), skirt_indices.begin() + static_cast<std::ptrdiff_t>(g),
                    skirt_indices.begin() + static_cast<std::ptrdiff_t>(g + 6));
    }
    skirt_indices = std::move(kept);
}

}  // namespace qv::clipmap
