#include "terrain/clipmap/vertex_cache_order.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace qv::terrain::clipmap {

namespace {

constexpr std::uint32_t kUnnumbered = std::numeric_limits<std::uint32_t>::max();

// A grid triangle and where its cell comes in the banded order.
struct Placed {
    std::uint64_t order;
    std::size_t triangle;
};

}  // namespace

void order_for_vertex_cache(MeshPiece& piece) {
    const PieceGrid shape = piece.grid;
    const std::uint64_t columns = shape.columns;
    const std::uint64_t rows = shape.rows;
    const std::uint64_t grid = columns * rows;
    if (grid == 0 || grid > piece.vertices.size()) return;
    piece.grid = {};

    // The grid triangles in banded order, by the cell of their lowest row
    // and leftmost column.
    const std::size_t triangles = piece.indices.size() / 3;
    std::vector<Placed> placed;
    placed.reserve(triangles);
    std::vector<std::size_t> places;
    places.reserve(triangles);
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::uint32_t* corners = &piece.indices[3 * t];
        if (!std::all_of(corners, corners + 3, [&](std::uint32_t v) { return v < grid; })) continue;
        // Numbers below the grid fit 32 bits, and so do their divisions.
        std::uint32_t row = shape.rows, column = shape.columns;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t r = corners[k] / shape.columns;
            row = std::min(row, r);
            column = std::min(column, corners[k] - r * shape.columns);
        }
        const std::uint64_t band = column / kVertexCacheBandCells;
        const std::uint64_t band_row = band % 2 == 0 ? row : rows - 1 - row;
        placed.push_back({(band * rows + band_row) * columns + column, t});
        places.push_back(t);
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.order < b.order; });
    std::vector<std::uint32_t> indices = piece.indices;
    for (std::size_t k = 0; k < placed.size(); ++k)
        std::copy_n(&piece.indices[3 * placed[k].triangle], 3, &indices[3 * places[k]]);

    // Grid vertices numbered by first use, then the unused ones.
    std::vector<std::uint32_t> number(grid, kUnnumbered);
    std::uint32_t next = 0;
    for (const std::uint32_t v : indices)
        if (v < grid && number[v] == kUnnumbered) number[v] = next++;
    for (std::uint32_t& n : number)
        if (n == kUnnumbered) n = next++;

    std::vector<ClipmapVertex> vertices = piece.vertices;
    for (std::uint64_t v = 0; v < grid; ++v) vertices[number[v]] = piece.vertices[v];
    for (std::uint32_t& v : indices)
        if (v < grid) v = number[v];
    piece.vertices = std::move(vertices);
    piece.indices = std::move(indices);
}

}  // namespace qv::terrain::clipmap
