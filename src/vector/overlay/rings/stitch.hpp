// Links directed boundary edges into closed rings that keep the interior on
// their left. Edges meet where their end and start points have the same bit
// patterns; at a vertex with several unused outgoing edges the walk takes the
// sharpest left turn, so each ring is the smallest face boundary around its
// interior and two loops that touch at a vertex become two rings.
#pragma once

#include <span>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::rings {

// Rings in the order they close, each starting at the start of the lowest-
// indexed edge left when it began; loops of one or two edges are dropped.
// Fails when the edges do not decompose into closed loops:
//   "open boundary after snap-rounded subdivision at {point}; edges={edges}"
//   "no unused outgoing boundary edge while stitching"
OverlayOutcome<std::vector<Ring>> stitch(std::span<const Segment> edges);

}  // namespace qv::vector::overlay::rings
