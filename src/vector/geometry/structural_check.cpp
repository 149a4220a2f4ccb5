#include "vector/geometry/structural_check.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "vector/overlay/validity/validity.hpp"

namespace qv::vector::geometry {

namespace {

bool finite_ring(const Ring& ring) {
    return std::all_of(ring.begin(), ring.end(), [](const Coord& c) { return std::isfinite(c.x) && std::isfinite(c.y); });
}

// Decided exactly, relative to nothing: a repeated position or a collinear
// stretch a few units in the last place long is no fault, and a ring of
// any size, near the origin or far from it, has an area when its positions
// do not all lie on one line.
std::vector<overlay::model::Point> points_of(const Ring& ring) {
    std::vector<overlay::model::Point> points;
    points.reserve(ring.size());
    for (const Coord& c : ring) points.push_back({c.x, c.y});
    return points;
}

overlay::validity::RingShape shape_of(const Ring& ring) { return overlay::validity::ring_shape(points_of(ring)); }

bool flat(const Ring& ring) { return overlay::validity::ring_is_flat(points_of(ring)); }

}  // namespace

Validity invalid_state(std::string_view text) { return Validity::invalid("empty_geometry: " + std::string(text)); }

Validity validate_line(std::size_t position_count, std::string_view name) {
    if (position_count == 0) return invalid_state(std::string(name) + " is empty");
    if (position_count == 1)
        return Validity::invalid("invalid_geometry: " + std::string(name) + " requires at least two positions");
    return Validity::ok();
}

Validity validate_polygon(const PolygonRings& rings, RingTests tests) {
    if (rings.empty()) return invalid_state("Polygon is empty");
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const Ring& ring = rings[i];
        // Made only for a finding: most rings have none.
        const auto label = [i] { return "invalid_geometry: Polygon ring " + std::to_string(i); };
        if (ring.size() < 4) return Validity::invalid(label() + " requires at least four positions");
        if (ring.front().x != ring.back().x || ring.front().y != ring.back().y)
            return Validity::invalid(label() + " is not closed");
        // A NaN or an infinity is the exact check's to report.
        if (!finite_ring(ring)) continue;
        if (tests == RingTests::WithoutSelfIntersection) {
            if (flat(ring)) return Validity::invalid(label() + " has zero area");
            continue;
        }
        switch (shape_of(ring)) {
            case overlay::validity::RingShape::Flat:
                return Validity::invalid(label() + " has zero area");
            case overlay::validity::RingShape::SelfIntersecting:
                return Validity::invalid(label() + " has an obvious self-intersection");
            case overlay::validity::RingShape::Simple:
                break;
        }
    }
    return Validity::ok();
}

// Recursion follows collection nesting, which the parser bounds.
Validity validate_parsed_geometry(const Geometry& geometry, RingTests tests) {
    return std::visit(
        [tests](const auto& g) -> Validity {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, EmptyGeometry>) {
                return invalid_state("geometry is empty");
            } else if constexpr (std::is_same_v<T, PointGeometry>) {
                return Validity::ok();
            } else if constexpr (std::is_same_v<T, LineStringGeometry>) {
                return validate_line(g.positions.size(), "LineString");
            } else if constexpr (std::is_same_v<T, PolygonGeometry>) {
                return validate_polygon(g.rings, tests);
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
                    Validity v = validate_polygon(polygon, tests);
                    if (!v.valid()) return v;
                }
                return Validity::ok();
            } else {
                if (g.members.empty()) return invalid_state("GeometryCollection is empty");
                for (const Geometry& member : g.members) {
                    Validity v = validate_parsed_geometry(member, tests);
                    if (!v.valid()) return v;
                }
                return Validity::ok();
            }
        },
        geometry.value());
}

GeometryResult<void> validate_input_or_error(std::span<const Geometry> geometries, RingTests tests) {
    if (geometries.empty()) return invalid_geometry("empty_geometry: geometry is empty");
    for (const Geometry& g : geometries) {
        Validity v = validate_parsed_geometry(g, tests);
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
