// The vertex record of every clipmap mesh, as the vertex buffers hold it
// (36 bytes, little-endian f32), and the decoding of its ring and skirt
// markers for the consumers that read meshes back.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::terrain::clipmap {

struct ClipmapVertex {
    // Planar x, planar y, 0; after globe rebasing the camera-relative position.
    std::array<float, 3> position{0.0f, 0.0f, 0.0f};
    // Terrain texture coordinate, each in [0, 1].
    std::array<float, 2> uv{0.0f, 0.0f};
    // x: morph weight in [0, 1], negative for a skirt vertex (-1 on flat
    // meshes, -depth on globe meshes). y: ring index (centre block 0); on
    // globe meshes -(ring + 1).
    std::array<float, 2> morph_data{0.0f, 0.0f};
    // Octahedral-encoded surface normal; (0, 0) until globe rebasing.
    std::array<float, 2> normal_oct{0.0f, 0.0f};
};
static_assert(sizeof(ClipmapVertex) == 36, "ClipmapVertex is the 36-byte GPU vertex record");

// The row-major grid a generated piece's vertices begin with: vertex
// row x columns + column lies in that row and column of the grid. All zero
// for a piece that is not a grid (skirts).
struct PieceGrid {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
};

// A triangle list whose indices are local to it (0 is its first vertex).
struct MeshPiece {
    std::vector<ClipmapVertex> vertices;
    std::vector<std::uint32_t> indices;
    // The grid the first columns x rows vertices form; vertices appended
    // after them (a ring's skirts) are not part of it.
    PieceGrid grid;
};

struct VertexRing {
    std::uint32_t vertex_index;
    // The ring the vertex belongs to, whether the mesh is flat or globe.
    std::uint32_t ring;
    bool skirt;
};

// For each vertex: its index, its ring (y, or -y - 1 on globe meshes,
// saturated to u32 with NaN and negatives giving 0) and whether it is a
// skirt vertex (x < 0).
std::vector<VertexRing> decode_vertex_rings(std::span<const ClipmapVertex> vertices);

// Each vertex's texture coordinate widened to f64.
std::vector<std::array<double, 2>> decode_vertex_uvs(std::span<const ClipmapVertex> vertices);

}  // namespace qv::terrain::clipmap
