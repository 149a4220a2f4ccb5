// Assembles stitched rings into the result's polygon set: counter-clockwise
// rings become exteriors, clockwise rings holes of the smallest exterior that
// holds them (judged by their first vertex off its boundary, since a hole may
// touch its shell), rings of zero area are dropped. The result is
// canonical, so stitching the same rings in another order or from other
// start vertices gives the same list, except where two rings start at one
// vertex or a hole has two candidate shells of equal area: there the order of
// the rings decides.
#pragma once

#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::assembly {

// Fails with "orphan hole after face assembly" when no exterior holds a hole.
model::OverlayOutcome<model::MultiPolygon> build_polygonal(std::vector<model::Ring> rings);

}  // namespace qv::vector::overlay::assembly
