// Lengths and areas of coordinate sequences in the plane of their own
// coordinates: what measurement, centroids and line walking share when the
// CRS is projected (and what centroids use in every CRS).
#pragma once

#include <span>

#include "vector/geometry/geometry.hpp"

namespace qv::vector::geometry {

// The sum of hypot over consecutive positions; 0 for fewer than two.
double planar_line_length(std::span<const Coord> positions) noexcept;

// Half the sum over consecutive positions of x(i) y(i+1) - x(i+1) y(i):
// positive for a counter-clockwise closed ring. No closing term is added,
// so an open sequence is measured as if its last edge were missing.
double signed_ring_area(std::span<const Coord> ring) noexcept;

}  // namespace qv::vector::geometry
