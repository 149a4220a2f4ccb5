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

}  // namespace qv::geo::rasterize
