#include "geo/rasterize/point_in_polygon.hpp"

#include <cmath>

namespace qv::geo::rasterize {

// The bound on |cross| for a point to lie on a segment: the touch tolerance,
// scaled down for segments shorter than one unit. |cross| is the distance
// from the segment's line times its length, so an unscaled bound would let
// a segment of 1e-12 hold points 100 units from it (a whole row of cells
// across the grid); scaled, nothing lies farther than the tolerance from a
// short segment, and segments of a unit or longer keep the plain bound.
namespace {

double cross_bound(double squared_length) noexcept {
    return squared_length < 1.0 ? kTouchTolerance * std::sqrt(squared_length) : kTouchTolerance;
}

}  // namespace

// A zero-length edge (a position repeated) holds nothing: its cross product
// and projection are 0 for every point, which would put the whole plane on
// it, while its one point already belongs to the neighbouring edges.
bool edge_holds_point(EnginePoint from, EnginePoint to, double x, double y) noexcept {
    const double x1 = from.x, y1 = from.y, x2 = to.x, y2 = to.y;
    const double length = (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
    if (!(length > 0.0)) return false;
    const double cross = (y - y1) * (x2 - x1) - (x - x1) * (y2 - y1);
    if (!(std::fabs(cross) <= cross_bound(length))) return false;
    const double along = (y - y1) * (y2 - y1) + (x - x1) * (x2 - x1);
    return along >= 0.0 && along <= length;
}

bool edge_straddles(EnginePoint from, EnginePoint to, double y) noexcept { return (from.y > y) != (to.y > y); }

double ray_crossing_x(EnginePoint from, EnginePoint to, double y) noexcept {
    const double x1 = from.x, y1 = from.y, x2 = to.x, y2 = to.y;
    return x1 + (y - y1) * (x2 - x1) / (y2 - y1);
}

bool edge_crosses_ray(EnginePoint from, EnginePoint to, double x, double y) noexcept {
    return edge_straddles(from, to, y) && x < ray_crossing_x(from, to, y);
}

namespace {

bool on_boundary(const EngineRing& ring, double x, double y) noexcept {
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        if (edge_holds_point(ring[i], ring[i + 1], x, y)) return true;
    }
    return false;
}

bool inside_ring(const EngineRing& ring, double x, double y) noexcept {
    bool inside = false;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        if (edge_crosses_ray(ring[i], ring[i + 1], x, y)) inside = !inside;
    }
    return inside;
}

double cross(EnginePoint u, EnginePoint v) noexcept { return u.x * v.y - u.y * v.x; }
double dot(EnginePoint u, EnginePoint v) noexcept { return u.x * v.x + u.y * v.y; }
EnginePoint minus(EnginePoint u, EnginePoint v) noexcept { return {u.x - v.x, u.y - v.y}; }

// |cross| within the tolerance and the projection of `point - origin` on the
// direction within [0, |direction|²]. Nothing lies on a zero-length segment
// this way (every point would): a point segment touches another only where
// it lies on that one, which the checks from the other side decide.
bool lies_on(double c, EnginePoint offset, EnginePoint direction, double squared_length) noexcept {
    if (!(squared_length > 0.0)) return false;
    if (!(std::fabs(c) <= cross_bound(squared_length))) return false;
    const double along = dot(offset, direction);
    return along >= 0.0 && along <= squared_length;
}

}  // namespace

bool point_in_polygon(const EnginePolygon& rings, double x, double y) noexcept {
    if (rings.empty() || rings.front().size() < 2) return false;
    const EngineRing& exterior = rings.front();
    if (!on_boundary(exterior, x, y) && !inside_ring(exterior, x, y)) return false;
    for (std::size_t h = 1; h < rings.size(); ++h) {
        const EngineRing& hole = rings[h];
        if (hole.size() < 2) continue;
        if (on_boundary(hole, x, y) || inside_ring(hole, x, y)) return false;
    }
    return true;
}

bool segments_touch(EnginePoint p, EnginePoint q, EnginePoint a, EnginePoint b) noexcept {
    const EnginePoint d = minus(q, p);
    const double l = dot(d, d);
    const double c1 = cross(d, minus(a, p));
    if (lies_on(c1, minus(a, p), d, l)) return true;
    const double c2 = cross(d, minus(b, p));
    if (lies_on(c2, minus(b, p), d, l)) return true;
    const EnginePoint g = minus(b, a);
    const double m = dot(g, g);
    const double c3 = cross(g, minus(p, a));
    if (lies_on(c3, minus(p, a), g, m)) return true;
    const double c4 = cross(g, minus(q, a));
    if (lies_on(c4, minus(q, a), g, m)) return true;
    return (c1 > 0.0) != (c2 > 0.0) && (c3 > 0.0) != (c4 > 0.0);
}

}  // namespace qv::geo::rasterize
