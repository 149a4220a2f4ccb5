// The mesh camera modes' grid as an index list. The terrain program places
// a vertex of the grid from its number alone, as the number the vertex has
// in the plain (unindexed) draw of the grid's triangles: cell c = number / 6
// of the grid's cells x cells, row by row, and corner number % 6 of the
// corners (0, 0), (1, 0), (1, 1), (0, 0), (1, 1), (0, 1). The same grid
// point has up to six such numbers; the list draws the same triangles in
// the same order through one number for each point of a row of cells, so
// the device shades each point about twice (once for the row below it and
// once for the row above) instead of six times, and every image stays the
// same.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::terrain::renderer {

// The 6 x cells x cells indices of a grid of cells x cells cells (empty for
// no cell). A row of cells takes its lower points' numbers from corner 0 of
// their cells (6 c) and its upper points' from corner 5 (6 c + 5); the last
// column's come from corners 1 and 2 of the row's last cell. The corners of
// a triangle thus lie fewer than 256 numbers apart and never a multiple of
// 256, so a vertex cache that slots vertices by their number modulo 256
// (llvmpipe's) keeps all three. Rows above and below are drawn far apart
// in numbers, and no such cache could keep a whole row (512 points) anyway.
std::vector<std::uint32_t> mesh_grid_indices(std::uint32_t cells);

}  // namespace qv::terrain::renderer
