#include "terrain/clipmap/skirts.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qv::terrain::clipmap {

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
    // The ring's boundaries are the edges of an odd number of its triangles,
    // each with the winding of the last triangle that used it (an edge
    // entered by one triangle and removed by the next that uses it). The
    // edges are bucketed by their smaller end, in triangle order, so that
    // walking the buckets visits them in ascending (min, max) order and the
    // skirt order, and so the buffers, stay deterministic.
    const std::size_t whole = ring_indices.size() - ring_indices.size() % 3;
    const std::size_t n = ring_vertices.size();
    std::vector<std::size_t> bucket_start(n + 1, 0);
    for (std::size_t t = 0; t < whole; t += 3) {
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = ring_indices[t + e];
            const std::uint32_t b = ring_indices[t + (e + 1) % 3];
            if (a >= n || b >= n) {
                return unexpected(Error::invalid_argument("clipmap ring index " + std::to_string(std::max(a, b)) +
                                                          " is outside the ring's " + std::to_string(n) +
                                                          " vertices"));
            }
            ++bucket_start[std::min(a, b) + 1];
        }
    }
    for (std::size_t v = 0; v < n; ++v) bucket_start[v + 1] += bucket_start[v];

    // One use of an edge: its larger end and whether the triangle ran from
    // the smaller end to it.
    struct EdgeUse {
        std::uint32_t other;
        bool from_smaller;
    };
    std::vector<EdgeUse> uses(bucket_start[n]);
    std::vector<std::size_t> fill(bucket_start.begin(), bucket_start.end() - 1);
    for (std::size_t t = 0; t < whole; t += 3) {
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = ring_indices[t + e];
            const std::uint32_t b = ring_indices[t + (e + 1) % 3];
            uses[fill[std::min(a, b)]++] = {std::max(a, b), a <= b};
        }
    }

    SkirtBuilder builder(ring_vertices, ring);
    MeshPiece skirts;
    for (std::size_t bucket = 0; bucket < n; ++bucket) {
        const auto low = static_cast<std::uint32_t>(bucket);
        const auto first = uses.begin() + static_cast<std::ptrdiff_t>(bucket_start[bucket]);
        const auto last = uses.begin() + static_cast<std::ptrdiff_t>(bucket_start[bucket + 1]);
        // A vertex has a handful of edges: a stable sort keeps the uses of
        // one edge in triangle order.
        std::stable_sort(first, last, [](const EdgeUse& x, const EdgeUse& y) { return x.other < y.other; });
        for (auto run = first; run != last;) {
            auto next = run + 1;
            while (next != last && next->other == run->other) ++next;
            if ((next - run) % 2 == 1) {
                const EdgeUse& kept = *(next - 1);
                const std::uint32_t a = kept.from_smaller ? low : kept.other;
                const std::uint32_t b = kept.from_smaller ? kept.other : low;
                const std::uint32_t sa = builder.skirt_vertex_index(a);
                const std::uint32_t sb = builder.skirt_vertex_index(b);
                skirts.indices.insert(skirts.indices.end(), {a, b, sa, b, sb, sa});
            }
            run = next;
        }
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

}  // namespace qv::terrain::clipmap
