/*
 * Runs an overlay as a chain of stages that can each fail, the first error ending the call. The
 * raw operands give the grid step, both are snapped to it, and the snapped copies decide between
 * two roads: a direct answer for two rectangles, or cutting, classifying and stitching for the
 * rest. Operand checks read the unsnapped input, while the geometry is built from the snapped
 * copies. Both roads end in the same validity check of the output.
 */
#include "vector/overlay/driver/overlay.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vector/overlay/assembly/build_polygonal.hpp"
#include "vector/overlay/driver/polygon_segments.hpp"
#include "vector/overlay/driver/snapping.hpp"
#include "vector/overlay/faces/boundary_edges.hpp"
#include "vector/overlay/model/debug_render.hpp"
#include "vector/overlay/rectangles/rectangles.hpp"
#include "vector/overlay/rings/stitch.hpp"
#include "vector/overlay/sweep/sweep.hpp"
#include "vector/overlay/validity/validity.hpp"

namespace qv::vector::overlay::driver {

namespace {

// Half the diagonal of a unit square. Times the step it bounds how far rounding to the nearest
// grid point moves a point: about 0.354 for a step of 0.5.
constexpr double kHalfDiagonal = 0.7071067811865476;

// The first few places of the fault, never the whole geometry.
std::string places(const validity::ValidityReport& report) {
    // Without places the message ends after its reasons instead of in a dangling "at".
    if (report.where.empty()) return {};
    std::string text = " at ";
    for (std::size_t k = 0; k < report.where.size(); ++k) {
        if (k > 0) text += ", ";
        text += model::debug_render(report.where[k]);
    }
    return text;
}

// The reasons "x" and "y" give "x; y"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& reasons) {
    std::string text;
    for (const std::string& reason : reasons) {
        if (!text.empty()) text += "; ";
        text += reason;
    }
    return text;
}

// The shared tail of both roads. It expects edges that already separate inside from outside, and
// passes a stitching error on with its message unchanged.
model::OverlayOutcome<model::MultiPolygon> rings_to_polygons(const std::vector<model::Segment>& edges) {
    auto stitched = rings::stitch(edges);
    if (!stitched) return unexpected(std::move(stitched).error());
    return assembly::build_polygonal(std::move(*stitched));
}

model::OverlayOutcome<model::MultiPolygon> rectangle_road(const rectangles::RectBounds& a, const rectangles::RectBounds& b,
                                            model::BooleanOp op) {
    rectangles::RectangleAnswer answer = rectangles::overlay_rectangles(a, b, op);
    // Finished polygons skip stitching and assembly. Otherwise the answer has to hold CellEdges,
    // because std::get throws on any other alternative.
    if (auto* polygons = std::get_if<std::vector<model::Polygon>>(&answer)) return model::MultiPolygon{std::move(*polygons)};
    return rings_to_polygons(std::get<rectangles::CellEdges>(answer).edges);
}

model::OverlayOutcome<void> check_right_operand(std::span<const model::Polygon> b, bool rings_shaped) {
    if (const validity::ValidityReport right = validity::is_valid_polygonal(b, rings_shaped); !right.valid)
        return model::overlay_error("invalid right polygonal input: " + joined(right.reasons) + places(right));
    return {};
}

// Whether some ring of finite points crosses or touches itself: the one
// fault the structural check leaves to the operand check when told to, which
// the rectangle road, checking no operand, must still refuse. A ring that
// snaps onto a rectangle may carry such a loop a grid step across.
bool some_ring_touches_itself(std::span<const model::Polygon> polygons) {
    const auto touches_itself = [](const model::Ring& ring) {
        // Finiteness is tested first so that ring_shape never sees a NaN or infinity. This matters
        // because overlay_on_grid can be called directly, without the coordinate scan that
        // overlay() makes. A ring with such a point counts as not touching itself here.
        const bool finite = std::all_of(ring.begin(), ring.end(), [](const model::Point& p) {
            return std::isfinite(p.x) && std::isfinite(p.y);
        });
        return finite && validity::ring_shape(ring) == validity::RingShape::SelfIntersecting;
    };
    return std::any_of(polygons.begin(), polygons.end(), [&](const model::Polygon& polygon) {
        return touches_itself(polygon.exterior) || std::any_of(polygon.holes.begin(), polygon.holes.end(), touches_itself);
    });
}

model::OverlayOutcome<model::MultiPolygon> general_road(std::span<const model::Polygon> a, std::span<const model::Polygon> b,
                                          const std::vector<model::Polygon>& snapped_a,
                                          const std::vector<model::Polygon>& snapped_b, model::BooleanOp op, double step,
                                          KnownValid known) {
    // The left operand is checked before the right, so when both are invalid the error names the
    // left one. Both checks come before any cutting.
    if (!known.left) {
        if (auto left = check_left_operand(a, known.left_rings_shaped); !left) return unexpected(std::move(left).error());
    }
    if (!known.right) {
        if (auto right = check_right_operand(b, known.right_rings_shaped); !right) return unexpected(std::move(right).error());
    }
    std::vector<model::Segment> segments = polygon_segments(snapped_a);
    const std::vector<model::Segment> right_segments = polygon_segments(snapped_b);
    // The left operand's segments must stay in front: oriented_boundary_edges tells the operands
    // apart by position, taking the pieces before the first right one as the left operand's.
    segments.insert(segments.end(), right_segments.begin(), right_segments.end());
    auto atomic = sweep::snap_rounded_atomic_segments(segments, step);
    if (!atomic) return unexpected(std::move(atomic).error());
    const std::vector<model::Segment> edges = faces::oriented_boundary_edges(*atomic, snapped_a, snapped_b, op, step);
    return rings_to_polygons(edges);
}

}  // namespace

model::OverlayOutcome<model::OverlayResult> overlay(std::span<const model::Polygon> a,
                                                    std::span<const model::Polygon> b, model::BooleanOp op,
                                                    KnownValid known) {
    // The scan has to come before the step, which depends on the largest magnitude found: for
    // 1000, floor(log2) is 9 and the step is 2^-37.
    auto scan = scan_coordinates(a, b);
    if (!scan) return unexpected(std::move(scan).error());
    auto step = snap_step_for(*scan);
    if (!step) return unexpected(std::move(step).error());
    return overlay_on_grid(a, b, op, *step, known);
}

model::OverlayOutcome<model::OverlayResult> overlay_on_grid(std::span<const model::Polygon> a,
                                                            std::span<const model::Polygon> b, model::BooleanOp op,
                                                            double step, KnownValid known, bool rectangle_road_open) {
    // Both operands use one step, so coordinates they share stay equal after rounding and their
    // common edges still coincide.
    const std::vector<model::Polygon> snapped_a = snap_polygonal(a, step);
    const std::vector<model::Polygon> snapped_b = snap_polygonal(b, step);

    // The lambda lets either road return early with its own error, while the output check below
    // still covers whichever road was taken.
    model::OverlayOutcome<model::MultiPolygon> geometry = [&]() -> model::OverlayOutcome<model::MultiPolygon> {
        if (rectangle_road_open)
            if (const auto rect_a = rectangles::bounds(snapped_a))
                if (const auto rect_b = rectangles::bounds(snapped_b)) {
                    // Touching itself refuses nothing on its own: it only triggers the full check,
                    // whose verdict and message count. The test is skipped for an operand flagged
                    // as valid or as having shaped rings, since either flag already vouches for
                    // its rings.
                    if (!known.left && !known.left_rings_shaped && some_ring_touches_itself(a)) {
                        if (auto left = check_left_operand(a); !left) return unexpected(std::move(left).error());
                    }
                    if (!known.right && !known.right_rings_shaped && some_ring_touches_itself(b)) {
                        if (auto right = check_right_operand(b, false); !right) return unexpected(std::move(right).error());
                    }
                    return rectangle_road(*rect_a, *rect_b, op);
                }
        return general_road(a, b, snapped_a, snapped_b, op, step, known);
    }();
    if (!geometry) return unexpected(std::move(geometry).error());

    // Applies to rectangle answers as well, so an invalid result leaves as an error and never as
    // geometry.
    if (const validity::ValidityReport check = validity::is_valid_polygonal(geometry->polygons); !check.valid)
        return model::overlay_error("constructive overlay produced invalid topology: " + joined(check.reasons) +
                             places(check));

    return model::OverlayResult{std::move(*geometry), max_snap_motion(a, b, step), kHalfDiagonal * step, step};
}

// Repeats the test overlay_on_grid makes, snapping included, so the answer holds only for the same
// step. The second operand is not snapped when the first is no rectangle.
bool takes_the_rectangle_road(std::span<const model::Polygon> a, std::span<const model::Polygon> b, double step) {
    return rectangles::bounds(snap_polygonal(a, step)) && rectangles::bounds(snap_polygonal(b, step));
}

// A caller whose operand has passed this can set KnownValid::left, and overlay_on_grid then does
// not check it again.
model::OverlayOutcome<void> check_left_operand(std::span<const model::Polygon> a, bool rings_shaped) {
    if (const validity::ValidityReport left = validity::is_valid_polygonal(a, rings_shaped); !left.valid)
        return model::overlay_error("invalid left polygonal input: " + joined(left.reasons) + places(left));
    return {};
}

}  // namespace qv::vector::overlay::driver
