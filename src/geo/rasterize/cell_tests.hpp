// The cell tests of the burn loop for one polygon: a cell burns when its
// centre lies in the polygon or, under all_touched, when the polygon touches
// the closed cell at all (a corner inside, a vertex in the cell, an edge
// touching a cell side). Each test comes twice, over every edge and over the
// candidate edges of the cell's row alone; the two agree on every cell, as
// the edges left out can neither hold a test point nor cross its ray nor
// touch the cell.
#pragma once

#include <vector>

#include "geo/gis/affine_transform.hpp"
#include "geo/rasterize/edge_index.hpp"
#include "geo/rasterize/engine_polygon.hpp"
#include "geo/rasterize/row_points.hpp"

namespace qv::geo::rasterize {

bool finite_point(const gis::WorldPoint& p) noexcept;

// The cell test over every edge; `pixel_rings` are the polygon's vertices in
// pixel space, null when the transform cannot be inverted.
bool cell_matches(const EnginePolygon& polygon, const std::vector<PixelRing>* pixel_rings,
                  const gis::AffineTransform& transform, double col, double row, bool all_touched);

// point_in_polygon over the candidate edges of the cell's row alone. `col`
// is the cell's column, for the edges whose tolerance reach ends short of it.
bool candidates_hold(const EnginePolygon& polygon, const std::vector<CandidateEdge>& edges, double col,
                     const gis::WorldPoint& p) noexcept;

// cell_matches over the candidate edges of the cell's row.
bool candidate_cell_matches(const EnginePolygon& polygon, const std::vector<PixelRing>& pixel_rings,
                            const std::vector<CandidateEdge>& edges, const gis::AffineTransform& transform, double col,
                            double row, bool all_touched);

// candidate_cell_matches of a polygon of one ring on a grid whose columns
// add nothing to y, for a cell none of whose test points (its centre, and
// under all_touched its corners) the ring's crossing counts put inside.
// There a point holds only by lying on an edge, so only the tests of the
// edges whose tolerance reaches the cell's column can hold: a test point on
// the edge, and under all_touched a vertex in the cell or the edge touching
// a side. The points are apply's, taken from the row's constants.
bool uncounted_cell_matches(const EngineRing& ring, const PixelRing& pixels, const std::vector<CandidateEdge>& edges,
                            const RowPoints& points, const CellRow& cell_row, double col, double row,
                            bool all_touched) noexcept;

}  // namespace qv::geo::rasterize
