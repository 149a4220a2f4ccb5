// The one entry point of the exact overlay: union, intersection, difference
// or symmetric difference of two polygon sets. The input is rounded to a
// power-of-two grid chosen from its magnitude; two rectangles are answered
// directly, anything else goes through the snap-rounding sweep, boundary
// classification, ring stitching and polygon assembly. Every result is
// proven valid before it is returned, with how far snapping moved the input.
// Pure: no state, no threads, no input or output.
#pragma once

#include <span>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::driver {

// Operands known to pass the validity check, such as the geometry of an
// earlier overlay result (proven valid before it was returned), are not
// checked again.
struct KnownValid {
    bool left = false;
    bool right = false;
};

// a is the left operand of the messages, b the right one. The first error
// of any stage is returned unchanged; no stage retries.
model::OverlayOutcome<model::OverlayResult> overlay(std::span<const model::Polygon> a,
                                                    std::span<const model::Polygon> b, model::BooleanOp op,
                                                    KnownValid known = {});

}  // namespace qv::vector::overlay::driver
