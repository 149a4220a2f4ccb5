#include "vector/geometry/structural_check.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace qv::vector::geometry {

namespace {

// Absolute, whatever the coordinates' magnitude.
constexpr double kTolerance = 1e-12;

double orient(const Coord& a, const Coord& b, const Coord& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Inside the segment's bounding box widened by the tolerance on every side,
// bounds included; NaN is never inside.
bool in_widened_box(const Coord& p, const Coord& a, const Coord& b) {
    return p.x >= std::min(a.x, b.x) - kTolerance && p.x <= std::max(a.x, b.x) + kTolerance &&
           p.y >= std::min(a.y, b.y) - kTolerance && p.y <= std::max(a.y, b.y) + kTolerance;
}

bool near_zero(double v) { return std::fabs(v) <= kTolerance; }

bool edges_intersect(const Coord& p1, const Coord& p2, const Coord& p3, const Coord& p4) {
    const double o1 = orient(p1, p2, p3);
    const double o2 = orient(p1, p2, p4);
    const double o3 = orient(p3, p4, p1);
    const double o4 = orient(p3, p4, p2);
    if (o1 * o2 < -kTolerance && o3 * o4 < -kTolerance) return true;
    if (near_zero(o1) && in_widened_box(p3, p1, p2)) return true;
    if (near_zero(o2) && in_widened_box(p4, p1, p2)) return true;
    if (near_zero(o3) && in_widened_box(p1, p3, p4)) return true;
    return near_zero(o4) && in_widened_box(p2, p3, p4);
}

// Every pair of edges that do not share a position, except the first and
// the last, which meet at the closing position. Quadratic by design: rings
// reaching here are checked once, without an index. The ring has at least
// four positions: shorter ones were refused before.
bool has_obvious_self_intersection(const Ring& ring) {
    const std::size_t edges = ring.size() - 1;
    for (std::size_t a = 0; a + 2 < edges; ++a) {
        for (std::size_t b = a + 2; b < edges; ++b) {
            if (a == 0 && b == edges - 1) continue;
            if (edges_intersect(ring[a], ring[a + 1], ring[b], ring[b + 1])) return true;
        }
    }
    return false;
}

bool has_zero_area(const Ring& ring) {
    double sum = 0.0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) sum += ring[k].x * ring[k + 1].y - ring[k + 1].x * ring[k].y;
    return std::fabs(sum * 0.5) <= kTolerance;
}

}  // namespace

Validity invalid_state(std::string_view text) { return Validity::invalid("empty_geometry: " + std::string(text)); }

Validity validate_line(std::size_t position_count, std::string_view name) {
    if (position_count == 0) return invalid_state(std::string(name) + " is empty");
    if (position_count == 1)
        return Validity::invalid("invalid_geometry: " + std::string(name) + " requires at least two positions");
    return Validity::ok();
}

Validity validate_polygon(const PolygonRings& rings) {
    if (rings.empty()) return invalid_state("Polygon is empty");
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const Ring& ring = rings[i];
        const std::string label = "invalid_geometry: Polygon ring " + std::to_string(i);
        if (ring.size() < 4) return Validity::invalid(label + " requires at least four positions");
        if (ring.front().x != ring.back().x || ring.front().y != ring.back().y)
            return Validity::invalid(label + " is not closed");
        if (has_obvious_self_intersection(ring)) return Validity::invalid(label + " has an obvious self-intersection");
        if (has_zero_area(ring)) return Validity::invalid(label + " has zero area");
    }
    return Validity::ok();
}

// Recursion follows collection nesting, which the parser bounds.
Validity validate_parsed_geometry(const Geometry& geometry) {
    return std::visit(
        [](const auto& g) -> Validity {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, EmptyGeometry>) {
                return invalid_state("geometry is empty");
            } else if constexpr (std::is_same_v<T, PointGeometry>) {
                return Validity::ok();
            } else if constexpr (std::is_same_v<T, LineStringGeometry>) {
                return validate_line(g.positions.size(), "LineString");
            } else if constexpr (std::is_same_v<T, PolygonGeometry>) {
                return validate_polygon(g.rings);
            } else if constexpr (std::is_same_v<T, MultiPointGeometry>) {
                return g.positions.empty() ? invalid_state("MultiPoint is empty") : Validity::ok();
            } else if constexpr (std::is_same_v<T, MultiLineStringGeometry>) {
                if (g.lines.empty()) return invalid_state("MultiLineString is empty");
                for (const Line& line : g.lines) {
                    Validity v = validate_line(line.size(), "MultiLineString member");
                    if (!v.valid()) return v;
                }
                return Validity::ok();
            } else if constexpr (std::is_same_v<T, MultiPolygonGeometry>) {
                if (g.polygons.empty()) return invalid_state("MultiPolygon is empty");
                for (const PolygonRings& polygon : g.polygons) {
                    Validity v = validate_polygon(polygon);
                    if (!v.valid()) return v;
                }
                return Validity::ok();
            } else {
                if (g.members.empty()) return invalid_state("GeometryCollection is empty");
                for (const Geometry& member : g.members) {
                    Validity v = validate_parsed_geometry(member);
                    if (!v.valid()) return v;
                }
                return Validity::ok();
            }
        },
        geometry.value());
}

GeometryResult<void> validate_input_or_error(std::span<const Geometry> geometries) {
    if (geometries.empty()) return invalid_geometry("empty_geometry: geometry is empty");
    for (const Geometry& g : geometries) {
        Validity v = validate_parsed_geometry(g);
        if (!v.valid()) return invalid_geometry(std::move(*v.reason));
    }
    return {};
}

GeometryResult<void> require_polygonal_geometry(const Geometry& geometry, std::string_view operation) {
    if (geometry.get_if<PolygonGeometry>() != nullptr || geometry.get_if<MultiPolygonGeometry>() != nullptr) return {};
    return invalid_geometry("unsupported_geometry_type: " + std::string(operation) +
                            " supports Polygon and MultiPolygon, got " + std::string(geometry.type_name()));
}

}  // namespace qv::vector::geometry
