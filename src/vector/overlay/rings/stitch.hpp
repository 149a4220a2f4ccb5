// Links directed boundary edges into closed rings that keep the interior on
// their left. Edges meet where their end and start points have the same bit
// patterns; at a vertex with several unused outgoing edges the walk takes the
// sharpest left turn, so each ring is the smallest face boundary around its
// interior and two loops that touch at a vertex become two rings. A face
// whose boundary passes one vertex twice (a hole touching its shell, two
// holes touching) is walked as one closed path; it is cut there into simple
// loops, the outer one counter-clockwise and the holes clockwise, as the
// result's rings must be.
#pragma once

#include <span>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::rings {

// Rings in the order they close, each starting at the start of the lowest-
// indexed edge left when it began (or, cut from such a walk, at its vertex
// met twice); loops of one or two edges are dropped.
// Fails when the edges do not decompose into closed loops:
//   "open boundary after snap-rounded subdivision at {point}"
//   "no unused outgoing boundary edge while stitching"
model::OverlayOutcome<std::vector<model::Ring>> stitch(std::span<const model::Segment> edges);

// A closed ring cut at every vertex it passes more than once into loops
// that pass each vertex once, in the order they close; loops of fewer than
// three edges are dropped. A simple ring comes back as it is.
std::vector<model::Ring> split_at_repeated_vertices(const model::Ring& ring);

}  // namespace qv::vector::overlay::rings
