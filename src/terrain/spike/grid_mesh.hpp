// The regular grid the spike renderer draws: an n x n square of vertices over
// [-1.5, 1.5]^2 with u, v in [0, 1], ringed by one vertex on every side whose
// u or v lies outside [0, 1] so the shader can pull it down as a skirt.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::terrain::spike {

// The smallest grid that still has an inside: 0, 1 and 2 all become 2.
std::uint32_t effective_grid(std::uint32_t requested) noexcept;

struct GridMesh {
    std::vector<float> vertices;         // x, y, u, v per vertex, row after row
    std::vector<std::uint32_t> indices;  // six per quad, quad rows outermost
    std::uint32_t grid = 2;
    std::uint32_t vertex_count() const noexcept { return static_cast<std::uint32_t>(vertices.size() / 4); }
};

// (grid + 2)^2 vertices and 6 (grid + 1)^2 indices for effective_grid(grid).
GridMesh build_grid_mesh(std::uint32_t grid);

// Bytes of the vertex and index buffers build_grid_mesh(grid) fills, known
// before it runs: 16 a vertex, 24 a quad; 2^64 - 1 past 64 bits.
std::uint64_t grid_vertex_bytes(std::uint32_t grid) noexcept;
std::uint64_t grid_index_bytes(std::uint32_t grid) noexcept;

}  // namespace qv::terrain::spike
