// Where a point lies against a ring and against a polygon set, every side
// test decided exactly by the orientation predicate.
#pragma once

#include <cstdint>
#include <span>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::faces {

enum class RingLocation : std::uint8_t { Outside = 0, Inside = 1, Boundary = 2 };

// Winding-number test over the ring's consecutive point pairs. No edge from
// the last point back to the first is added: a closed ring supplies it by
// repeating its first point, and an unclosed one is tested as the open path it
// is. A ring of fewer than 2 points has nothing inside it.
RingLocation locate_in_ring(std::span<const model::Point> ring, double qx, double qy);

// Whether q lies in the interior of the polygon set, the polygons examined in
// order. A point on any boundary met on the way counts as outside the set, even
// when a later polygon would contain it; a point inside a hole goes on to the
// next polygon.
bool inside_polygon_set(std::span<const model::Polygon> polygons, double qx, double qy);

}  // namespace qv::vector::overlay::faces
