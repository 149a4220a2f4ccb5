#include "vector/geometry/polygonal_overlay.hpp"

#include <string>

#include "vector/overlay/driver/overlay.hpp"

namespace qv::vector::geometry {

namespace {

overlay::Ring ring_to_overlay(const Ring& ring) {
    overlay::Ring out;
    out.reserve(ring.size());
    for (const Coord& c : ring) out.push_back({c.x, c.y});
    return out;
}

Ring ring_from_overlay(const overlay::Ring& ring) {
    Ring out;
    out.reserve(ring.size());
    for (const overlay::Point& p : ring) out.push_back({p.x, p.y});
    return out;
}

PolygonRings rings_from_overlay(const overlay::Polygon& polygon) {
    PolygonRings rings;
    rings.reserve(polygon.holes.size() + 1);
    rings.push_back(ring_from_overlay(polygon.exterior));
    for (const overlay::Ring& hole : polygon.holes) rings.push_back(ring_from_overlay(hole));
    return rings;
}

constexpr std::string_view kUnionOperation = "union_geometries";

}  // namespace

GeometryResult<overlay::Polygon> polygon_to_overlay(const PolygonRings& rings) {
    if (rings.empty()) return invalid_geometry("empty_geometry: Polygon is empty");
    overlay::Polygon polygon;
    polygon.exterior = ring_to_overlay(rings.front());
    polygon.holes.reserve(rings.size() - 1);
    for (std::size_t i = 1; i < rings.size(); ++i) polygon.holes.push_back(ring_to_overlay(rings[i]));
    return polygon;
}

GeometryResult<overlay::MultiPolygon> polygonal_to_overlay(const Geometry& geometry, std::string_view operation) {
    overlay::MultiPolygon out;
    if (geometry.get_if<EmptyGeometry>() != nullptr) return out;
    if (const auto* polygon = geometry.get_if<PolygonGeometry>()) {
        auto converted = polygon_to_overlay(polygon->rings);
        if (!converted.ok()) return unexpected(std::move(converted).error());
        out.polygons.push_back(std::move(converted).value());
        return out;
    }
    if (const auto* multi = geometry.get_if<MultiPolygonGeometry>()) {
        out.polygons.reserve(multi->polygons.size());
        for (const PolygonRings& rings : multi->polygons) {
            auto converted = polygon_to_overlay(rings);
            if (!converted.ok()) return unexpected(std::move(converted).error());
            out.polygons.push_back(std::move(converted).value());
        }
        return out;
    }
    return invalid_geometry("unsupported_geometry_type: " + std::string(operation) +
                            " supports Polygon and MultiPolygon, got " + std::string(geometry.type_name()));
}

Geometry polygonal_from_overlay(const overlay::MultiPolygon& polygons) {
    if (polygons.polygons.empty()) return EmptyGeometry{};
    if (polygons.polygons.size() == 1) return PolygonGeometry{rings_from_overlay(polygons.polygons.front())};
    MultiPolygonGeometry multi;
    multi.polygons.reserve(polygons.polygons.size());
    for (const overlay::Polygon& polygon : polygons.polygons) multi.polygons.push_back(rings_from_overlay(polygon));
    return multi;
}

GeometryResult<Geometry> exact_overlay(const Geometry& a, const Geometry& b, std::string_view operation,
                                       overlay::BooleanOp op) {
    auto left = polygonal_to_overlay(a, operation);
    if (!left.ok()) return unexpected(std::move(left).error());
    auto right = polygonal_to_overlay(b, operation);
    if (!right.ok()) return unexpected(std::move(right).error());
    auto result = overlay::overlay(left.value().polygons, right.value().polygons, op);
    if (!result.ok())
        return invalid_geometry("invalid_geometry: " + std::string(operation) + ": " + result.error().message);
    return polygonal_from_overlay(result.value().geometry);
}

GeometryResult<Geometry> intersection_polygonal(const Geometry& a, const Geometry& b, std::string_view operation) {
    return exact_overlay(a, b, operation, overlay::BooleanOp::Intersection);
}

GeometryResult<Geometry> difference_polygonal(const Geometry& a, const Geometry& b, std::string_view operation) {
    return exact_overlay(a, b, operation, overlay::BooleanOp::Difference);
}

GeometryResult<Geometry> symmetric_difference_polygonal(const Geometry& a, const Geometry& b,
                                                        std::string_view operation) {
    return exact_overlay(a, b, operation, overlay::BooleanOp::SymmetricDifference);
}

GeometryResult<Geometry> union_polygonal(std::span<const Geometry> geometries) {
    if (geometries.empty()) return Geometry(EmptyGeometry{});
    auto checked = polygonal_to_overlay(geometries.front(), kUnionOperation);
    if (!checked.ok()) return unexpected(std::move(checked).error());
    Geometry accumulator = geometries.front();
    for (std::size_t i = 1; i < geometries.size(); ++i) {
        auto next = exact_overlay(accumulator, geometries[i], kUnionOperation, overlay::BooleanOp::Union);
        if (!next.ok()) return next;
        accumulator = std::move(next).value();
    }
    return accumulator;
}

}  // namespace qv::vector::geometry
