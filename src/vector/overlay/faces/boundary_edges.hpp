// The atomic segments that separate the result of a boolean operation from its
// complement, each directed with the result's interior on its left.
#pragma once

#include <span>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::faces {

// Classifies both sides of every distinct undirected atomic segment against
// the two snapped operands; a segment whose sides differ is a boundary edge.
// When the atomic segments are the operands' ring edges cut into chains of
// pieces, in edge order (as the snap-rounding sweep returns them), each side
// is decided exactly against those rings of pieces; for any other list, a
// little less than half a grid step from the midpoint against the operands'
// own ring edges. A duplicate of a segment in either direction and a
// zero-length segment change nothing. The edges come sorted by the keys of
// their start and then end points.
std::vector<model::Segment> oriented_boundary_edges(std::span<const model::Segment> atomic,
                                             std::span<const model::Polygon> left,
                                             std::span<const model::Polygon> right, model::BooleanOp op,
                                             double snap_step);

}  // namespace qv::vector::overlay::faces
