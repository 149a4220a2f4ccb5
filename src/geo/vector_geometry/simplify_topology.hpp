// Fewer positions within a tolerance, in coordinate units: lines by the
// largest distance to the chord (Douglas-Peucker), polygon rings by taking
// away, one at a time, the vertex that spans the smallest triangle with its
// neighbours. Squared distances (exactly) and doubled triangle areas are
// compared with the tolerance squared. Polygonal results must stay valid: a
// tolerance that breaks them is an error, never a silent repair.
#pragma once

#include <span>

#include "geo/gis/gis_error.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

// The kept positions in order: the first and the last always, and each
// position farther than the tolerance from the chord of the span it splits
// (the first of equally far ones). One exactly at the tolerance goes.
// Fewer than 3 positions, or a tolerance of 0, give a copy. The spans wait
// on an explicit stack, so no input makes the call recurse.
vector::geometry::Line simplify_line(std::span<const vector::geometry::Coord> positions, double tolerance);

// A closed ring with, again and again, the vertex of the smallest doubled
// triangle area (the lowest-numbered of equal ones, the ring being cyclic)
// taken away while that area is at most the tolerance squared and more
// than 3 vertices remain; closed again from its first remaining vertex.
// Rings of fewer than 5 positions, or a tolerance of 0, give a copy.
vector::geometry::Ring simplify_ring(std::span<const vector::geometry::Coord> ring, double tolerance);

// Lines and multi-lines line by line, unchecked; polygons and
// multi-polygons ring by ring (by triangle area when the topology is to be
// preserved; else each ring as a closed line by distance to the chord, a
// ring left with fewer than four positions dropped, and a polygon with its
// exterior: nothing left is Empty), then held to the exact validity check
// ("invalid_geometry: simplify tolerance breaks polygon validity: " and its
// reasons joined with "; "). Other types are unsupported.
gis::GisResult<vector::geometry::Geometry> simplify_topology(const vector::geometry::Geometry& geometry,
                                                             double tolerance, bool preserve_topology = true);

}  // namespace qv::geo::vector_geometry
