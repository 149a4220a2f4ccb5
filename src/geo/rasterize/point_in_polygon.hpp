// The two geometric predicates of the cell tests, on world coordinates with
// fixed absolute tolerances (not scaled to the data): whether a point lies in
// a polygon, its boundary counting as inside the exterior and as outside a
// hole, and whether two segments touch or cross.
#pragma once

#include "geo/rasterize/engine_polygon.hpp"

namespace qv::geo::rasterize {

// The tolerance of both predicates: a point within it of an edge's line
// (measured as the cross product) lies on that line.
inline constexpr double kTouchTolerance = 1e-10;

// False without rings or with an exterior of fewer than two positions. On
// the exterior's boundary or inside it by the even-odd rule, and neither on
// nor inside any hole of two or more positions. Edges join consecutive
// positions only; a repeated position adds no edge. Any NaN makes a
// comparison false.
bool point_in_polygon(const EnginePolygon& rings, double x, double y) noexcept;

// The two terms point_in_polygon is made of, one edge at a time, for callers
// that visit only the edges able to reach a point: whether the edge holds
// (x, y) within the tolerance (never for a zero-length edge), and whether it
// crosses the ray from (x, y) towards +x (only an edge whose y-extent
// straddles y, lower end included, can).
bool edge_holds_point(EnginePoint from, EnginePoint to, double x, double y) noexcept;
bool edge_crosses_ray(EnginePoint from, EnginePoint to, double x, double y) noexcept;
// edge_crosses_ray split in its parts, for many points of one y: the edge's
// y-extent straddles y, and the x where it meets the line of that y (the ray
// from x crosses it exactly when x < that value).
bool edge_straddles(EnginePoint from, EnginePoint to, double y) noexcept;
double ray_crossing_x(EnginePoint from, EnginePoint to, double y) noexcept;

// Whether segment P→Q and segment A→B share a point: an end of one lies on
// the other (within the tolerance) or they cross properly. A segment of
// zero length touches the other only where its point lies on it.
bool segments_touch(EnginePoint p, EnginePoint q, EnginePoint a, EnginePoint b) noexcept;

}  // namespace qv::geo::rasterize
