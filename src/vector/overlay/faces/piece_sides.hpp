// Whether the points just beside an atomic segment lie inside an operand
// made of atomic segments, decided exactly.
#pragma once

#include <optional>
#include <span>

#include "vector/overlay/faces/ring_bands.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::faces {

struct Sides {
    bool left = false;   // just left of the segment, seen from its start
    bool right = false;  // just right of it
};

// The midpoint of a grid segment when halving its coordinates' sums is
// exact; nothing otherwise.
std::optional<model::Point> exact_midpoint(const model::Segment& segment);

// Sides of `piece` (with exact midpoint `mid`) against the operand made of
// the given rings of pieces: each ring's winding number at a
// point an infinitesimal step to either side of the midpoint, a polygon
// holding the point when its exterior winds around it and none of its holes
// does, the operand when any polygon does. The rings' copies of the piece in
// either direction separate those points; every other segment keeps its
// distance from the midpoint, which in a snap-rounded arrangement holds
// because segments meet only at grid points. Nothing when some segment that is
// not a copy of the piece passes through the midpoint.
std::optional<Sides> sides_in_operand(std::span<const PolygonBands> operand, const model::Segment& piece,
                                      const model::Point& mid);

}  // namespace qv::vector::overlay::faces
