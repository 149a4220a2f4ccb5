#include "vector/geometry/geometry_output.hpp"

#include <cmath>
#include <string_view>
#include <utility>

#include "vector/geometry/antimeridian.hpp"

namespace qv::vector::geometry {

namespace {

using nlohmann::json;

json typed_value(json coordinates, std::string_view type) {
    json out = json::object();
    out["coordinates"] = std::move(coordinates);
    out["type"] = type;
    return out;
}

// One array per item (a line, or a polygon's rings), the first failure
// ending the walk.
template <class Item, class Convert>
GeometryResult<json> array_of(std::span<const Item> items, Convert convert) {
    json out = json::array();
    for (const Item& item : items) {
        auto value = convert(item);
        if (!value.ok()) return value;
        out.push_back(std::move(value).value());
    }
    return out;
}

}  // namespace

GeometryResult<json> line_value(std::span<const Coord> positions) {
    json out = json::array();
    for (const Coord& c : positions) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y))
            return invalid_geometry("invalid_geometry: numeric result is not finite");
        out.push_back(json::array({c.x, c.y}));
    }
    return out;
}

GeometryResult<json> rings_value(std::span<const Ring> rings) {
    return array_of(rings, [](const Ring& ring) { return line_value(ring); });
}

GeometryResult<json> geometry_value(const Geometry& geometry) {
    if (geometry.get_if<EmptyGeometry>() != nullptr) return json(nullptr);
    GeometryResult<json> coordinates = json();
    if (const auto* line = geometry.get_if<LineStringGeometry>()) {
        coordinates = line_value(line->positions);
    } else if (const auto* polygon = geometry.get_if<PolygonGeometry>()) {
        coordinates = rings_value(polygon->rings);
    } else if (const auto* lines = geometry.get_if<MultiLineStringGeometry>()) {
        coordinates = array_of<Line>(lines->lines, [](const Line& l) { return line_value(l); });
    } else if (const auto* polygons = geometry.get_if<MultiPolygonGeometry>()) {
        coordinates = array_of<PolygonRings>(polygons->polygons, [](const PolygonRings& p) { return rings_value(p); });
    } else {
        return invalid_geometry("unsupported_geometry_type: cannot serialize " + std::string(geometry.type_name()) +
                                " as polygonal output");
    }
    if (!coordinates.ok()) return coordinates;
    return typed_value(std::move(coordinates).value(), geometry.type_name());
}

Geometry canonical_output(Geometry geometry, bool geographic) {
    if (!geographic) return geometry;
    return split_at_antimeridian(geometry);
}

std::string common_geometry_type(std::span<const Geometry> geometries) {
    if (geometries.empty()) return "Empty";
    const std::string_view first = geometries.front().type_name();
    for (const Geometry& g : geometries) {
        if (g.type_name() != first) return "Mixed";
    }
    return std::string(first);
}

}  // namespace qv::vector::geometry
