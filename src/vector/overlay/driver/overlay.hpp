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
    // Every ring of the operand passed the structural check (ring_shape
    // Simple): its validity check skips the rings' self-intersection tests.
    bool left_rings_shaped = false;
    bool right_rings_shaped = false;
};

// a is the left operand of the messages, b the right one. The first error
// of any stage is returned unchanged; no stage retries.
model::OverlayOutcome<model::OverlayResult> overlay(std::span<const model::Polygon> a,
                                                    std::span<const model::Polygon> b, model::BooleanOp op,
                                                    KnownValid known = {});

// The same on a grid the caller chose: a step that snap_step_for gives for
// these operands together with others, so that the result is the one the
// overlay with those others gives wherever they are far from a and b (a few
// grid steps and more from every point of a and b). Without
// `rectangle_road_open` two rectangles go the general way too, as they do
// when the others stop the whole from being two rectangles.
model::OverlayOutcome<model::OverlayResult> overlay_on_grid(std::span<const model::Polygon> a,
                                                            std::span<const model::Polygon> b, model::BooleanOp op,
                                                            double step, KnownValid known = {},
                                                            bool rectangle_road_open = true);

// Whether overlay_on_grid (with the rectangle road open) answers a and b on
// this grid by the rectangle road, which checks neither operand, except that
// an operand neither known valid nor rings_shaped is refused there when one
// of its rings crosses or touches itself.
bool takes_the_rectangle_road(std::span<const model::Polygon> a, std::span<const model::Polygon> b, double step);

// The left operand's validity check, failing with the message overlay()
// gives for it.
model::OverlayOutcome<void> check_left_operand(std::span<const model::Polygon> a, bool rings_shaped = false);

}  // namespace qv::vector::overlay::driver
