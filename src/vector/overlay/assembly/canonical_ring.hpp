// The canonical form of one closed ring: a fixed orientation, the smallest
// vertex first and the ring closed again after it.
#pragma once

#include "vector/overlay/model/model.hpp"
#include "vector/overlay/sweep/point_order.hpp"

namespace qv::vector::overlay::assembly {

// Points ordered by x and then y, each in the total order of doubles, as the
// sweep orders them.
using sweep::point_precedes;

// Drops the closing point, reverses the rest when its orientation is not the
// one wanted (a ring of zero or NaN area counts as clockwise), rotates the
// first occurrence of the smallest vertex to the front and closes the ring
// again. The points themselves are never changed. A ring of fewer than 2
// points has no canonical form and is returned as it is.
model::Ring canonicalize(model::Ring ring, bool counter_clockwise);

}  // namespace qv::vector::overlay::assembly
