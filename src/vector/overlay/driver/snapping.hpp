// The first stage of every overlay: the input scan that refuses non-finite
// coordinates and finds the largest magnitude, the power-of-two grid chosen
// from it, the rounding of rings and polygons to that grid, and how far the
// rounding moved the input.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::driver {

// What the scan of both operands found: the largest |x| or |y| (0.0 when no
// point was seen) and whether any point was seen at all.
struct CoordinateScan {
    double max_magnitude = 0.0;
    bool any_point = false;
};

// Visits every point of a, then of b (exterior, then holes, polygon by
// polygon). Fails with "NaN or infinity coordinate rejected before polygon
// sweep" at the first coordinate that is not finite.
model::OverlayOutcome<CoordinateScan> scan_coordinates(std::span<const model::Polygon> a, std::span<const model::Polygon> b);

// The grid spacing for the scanned input: 2^-50 without points, 2^-47 when
// every coordinate is zero, else 2^(floor(log2 M) - 46), so every snapped
// coordinate is an integer multiple of the step of at most 2^47 steps.
// A largest magnitude outside [2^-300, 2^300] fails with "coordinate magnitude
// outside the exact overlay range": within it every exact product and
// crossing numerator of the later stages stays a finite, normal double
// (outside, the step underflows to zero or the predicates overflow).
model::OverlayOutcome<double> snap_step_for(const CoordinateScan& scan);

// A coordinate on the grid as the overlay stores it: snap(v, step) with a
// zero of either sign written +0.0, so that one grid point has one bit
// pattern wherever later stages key vertices by their bits.
double snap_coordinate(double v, double step) noexcept;

// The ring rounded to the grid: consecutive duplicates removed and the ring
// closed. Nothing when it collapses to fewer than four points or to zero
// signed area; otherwise it keeps the input's orientation and start.
std::optional<model::Ring> snap_ring(std::span<const model::Point> ring, double step);

// Every polygon rounded: one whose exterior collapses is dropped with its
// holes; collapsed holes are dropped alone. Order is kept.
std::vector<model::Polygon> snap_polygonal(std::span<const model::Polygon> polygons, double step);

// The largest distance any point of a, then of b, moves when snapped,
// counting the points of rings that snapping drops; 0.0 when none moves.
double max_snap_motion(std::span<const model::Polygon> a, std::span<const model::Polygon> b, double step);

}  // namespace qv::vector::overlay::driver
