/*
 * Builds each text from the inside out: a compound value joins fixed labels with the renderings of
 * its parts, down to the coordinates and snapping figures, which debug_number formats. Lists of
 * every kind go through one template that calls back into the overload for its element, so a
 * polygon's holes recurse through rings to points. Nothing is kept between calls.
 */
#include "vector/overlay/model/debug_render.hpp"

#include "foundation/util/debug_text.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::vector::overlay::model {
namespace {

// The element's overload is picked when the template is instantiated; holes use it with T = Ring,
// which leads back here with T = Point.
template <class T>
std::string bracketed(const std::vector<T>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes before every item but the first, so an empty list gives "[]".
        if (i) text += ", ";
        text += debug_render(items[i]);
    }
    return text + "]";
}

}  // namespace

std::string debug_render(const Point& point) {
    return "Point { x: " + foundation::util::debug_number(point.x) + ", y: " + foundation::util::debug_number(point.y) + " }";
}

std::string debug_render(const Segment& segment) {
    return "Segment { start: " + debug_render(segment.start) + ", end: " + debug_render(segment.end) + " }";
}

std::string debug_render(const std::vector<Segment>& segments) { return bracketed(segments); }

std::string debug_render(const Ring& ring) { return bracketed(ring); }

std::string debug_render(const Polygon& polygon) {
    return "Polygon { exterior: " + debug_render(polygon.exterior) + ", holes: " + bracketed(polygon.holes) + " }";
}

std::string debug_render(const MultiPolygon& polygons) {
    return "MultiPolygon(" + bracketed(polygons.polygons) + ")";
}

std::string debug_render(const OverlayResult& result) {
    return "OverlayResult { geometry: " + debug_render(result.geometry) +
           ", max_snap_motion: " + foundation::util::debug_number(result.max_snap_motion) +
           ", snap_motion_bound: " + foundation::util::debug_number(result.snap_motion_bound) +
           ", snap_step: " + foundation::util::debug_number(result.snap_step) + " }";
}

std::string debug_render(const OverlayError& error) {
    return "OverlayError(" + foundation::util::debug_quote(error.message) + ")";
}

std::string debug_render(BooleanOp op) {
    switch (op) {
    case BooleanOp::Union: return "Union";
    case BooleanOp::Intersection: return "Intersection";
    case BooleanOp::Difference: return "Difference";
    case BooleanOp::SymmetricDifference: return "SymmetricDifference";
    }
    // Reached by a value outside the four enumerators: one holding 7 renders as "BooleanOp(7)".
    return "BooleanOp(" + std::to_string(static_cast<int>(op)) + ")";
}

std::string debug_render(const OverlayOutcome<OverlayResult>& outcome) {
    // Only the side that ok() reports is read.
    return outcome.ok() ? "Ok(" + debug_render(outcome.value()) + ")"
                        : "Err(" + debug_render(outcome.error()) + ")";
}

}  // namespace qv::vector::overlay::model
