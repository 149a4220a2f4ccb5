// The order a generated grid piece is drawn in, for the post-transform
// vertex cache of the device. llvmpipe's (the software device the engine
// runs on) holds 256 shaded vertices in slots chosen by the vertex number
// modulo 256 and forgets them all every 1023 indices of a draw. Drawn row
// after row of cells, a grid wider than the cache shades each vertex once
// for the row below it and again for the row above, and a grid whose rows
// lie a multiple of 256 numbers apart (a 257-wide centre block) shades a
// cell's upper corners in the slots of its lower ones, so that they evict
// each other several times per vertex.
#pragma once

#include <cstdint>

#include "terrain/clipmap/vertex.hpp"

namespace qv::terrain::clipmap {

// Cells per band. The two rows of vertices a band works on (2 x 15) take
// few of the 256 slots; each band shades the column it shares with the
// next once more, so narrower bands pay more for those columns and wider
// ones more for the row the cache loses each time it empties (every 1023
// indices, about 170 cells).
inline constexpr std::uint32_t kVertexCacheBandCells = 14;

// Lays out `piece` for that cache, drawing the same triangles:
// - its grid triangles (every corner in piece.grid) go in vertical bands of
//   kVertexCacheBandCells cells, band after band from the left, the rows
//   of cells of even bands upwards and of odd bands downwards, each cell's
//   triangles in their own order. They take the places of the grid
//   triangles in the list; any other triangle keeps its place.
// - its grid vertices are renumbered in the order those triangles first use
//   them, the ones no triangle uses after them in grid order; the vertices
//   after the grid keep their numbers. Indices follow the vertices.
// A vertex of a band row then lies at most a few dozen numbers from the
// vertices it is shaded with, and is still cached when the next row of
// cells uses it again; the downward odd bands keep a seam column, numbered
// by the band before, from sitting in the slots of its own rows, which
// rows a multiple of 256 apart would do in every row. Every triangle keeps
// its corners (the same vertex records, in the same order) and every vertex
// record is unchanged. A piece without a grid, or whose grid its vertices
// do not hold, is left as it is; afterwards piece.grid is empty, as its
// vertices no longer lie in rows.
void order_for_vertex_cache(MeshPiece& piece);

}  // namespace qv::terrain::clipmap
