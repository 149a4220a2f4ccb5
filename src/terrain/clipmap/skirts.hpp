// Skirts: curtains hung below the boundary edges of a ring that hide the
// cracks where a ring meets a coarser or finer neighbour. The CPU geometry
// sits on the ring; the depth comes from the negative morph weight.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "terrain/clipmap/vertex.hpp"
#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::terrain::clipmap {

// The skirt vertices of one ring, created on first request and numbered
// after the ring's own vertices so that the caller can append them to the
// ring and use the skirt indices directly.
class SkirtBuilder {
public:
    SkirtBuilder(std::span<const ClipmapVertex> ring_vertices, std::uint32_t ring);

    // The skirt vertex of ring vertex `ring_vertex` (which must be below the
    // ring's vertex count): one per ring vertex, however many boundary edges
    // share it.
    std::uint32_t skirt_vertex_index(std::uint32_t ring_vertex);

    std::vector<ClipmapVertex> take_vertices() && { return std::move(skirt_vertices_); }

private:
    std::span<const ClipmapVertex> ring_vertices_;
    std::uint32_t ring_;
    std::map<std::uint32_t, std::uint32_t> skirt_index_map_;
    std::vector<ClipmapVertex> skirt_vertices_;
};

// The skirt strip of a ring: for every edge used by an odd number of its
// triangles (the outer and inner boundaries), in ascending (min, max) order,
// the quad (a, b, s_a), (b, s_b, s_a). Indices refer to the ring's vertices
// (0 .. n - 1) and to the returned skirt vertices (n, n + 1, ...). Fails when
// an index does not refer to a ring vertex.
Result<MeshPiece> make_ring_skirts(std::span<const ClipmapVertex> ring_vertices,
                                   std::span<const std::uint32_t> ring_indices, std::uint32_t ring);

// Removes the skirt quads (groups of six indices) whose ring edge lies on
// the outer square of half-extent `outer_extent` around the origin: the
// outermost globe ring shows its edge against the sky, not a coarser ring.
// A trailing remainder of fewer than six indices is dropped.
void drop_outer_boundary_skirts(std::span<const ClipmapVertex> ring_vertices, std::vector<std::uint32_t>& skirt_indices,
                                float outer_extent, float cell_size);

}  // namespace qv::terrain::clipmap
