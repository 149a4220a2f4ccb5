// The one-line rendering of overlay values that failure texts embed, the same
// on every machine so that messages can be compared:
//   Point { x: 1.0, y: -0.0 }, Segment { start: P, end: P },
//   Polygon { exterior: [P, ...], holes: [[P, ...], ...] }, MultiPolygon([...]),
//   OverlayResult { geometry: M, max_snap_motion: X, snap_motion_bound: X, snap_step: X },
//   OverlayError("message"), Union ... SymmetricDifference, Ok(R) / Err(E).
// Doubles in the engine's debug number form (shortest round trip, 1.0, 1e16).
#pragma once

#include <string>
#include <vector>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::model {

std::string debug_render(const Point& point);
std::string debug_render(const Segment& segment);
std::string debug_render(const std::vector<Segment>& segments);
std::string debug_render(const Ring& ring);
std::string debug_render(const Polygon& polygon);
std::string debug_render(const MultiPolygon& polygons);
std::string debug_render(const OverlayResult& result);
std::string debug_render(const OverlayError& error);
std::string debug_render(BooleanOp op);
std::string debug_render(const OverlayOutcome<OverlayResult>& outcome);

}  // namespace qv::vector::overlay::model
