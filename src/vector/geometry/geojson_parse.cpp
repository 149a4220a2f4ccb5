#include "vector/geometry/geojson_parse.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/json_nesting.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::vector::geometry {

namespace {

using nlohmann::json;

const json* coordinates_of(const json& object) { return json_member(object, "coordinates"); }

GeometryResult<double> coordinate(const json& value, char axis) {
    const std::string name(1, axis);
    if (!value.is_number()) return invalid_geometry("invalid_geometry: coordinate " + name + " must be numeric");
    const double v = value.get<double>();
    if (!std::isfinite(v)) return invalid_geometry("invalid_geometry: coordinate " + name + " must be finite");
    return v;
}

// A list of position arrays (rings or lines), each through parse_position_array.
GeometryResult<std::vector<std::vector<Coord>>> position_arrays(const json& value) {
    std::vector<std::vector<Coord>> out;
    out.reserve(value.size());
    for (const json& element : value) {
        auto line = parse_position_array(element);
        if (!line.ok()) return unexpected(std::move(line).error());
        out.push_back(std::move(line).value());
    }
    return out;
}

GeometryResult<Geometry> parse_geometry_at(const json& value, std::size_t nesting);

GeometryResult<Geometry> parse_collection_at(const json& object, std::size_t nesting) {
    const json* geometries = json_member(object, "geometries");
    if (geometries == nullptr || !geometries->is_array())
        return invalid_geometry("invalid_geometry: GeometryCollection requires a geometries array");
    // A guard for native callers that hand over a JSON value they built
    // themselves: input from Python crosses the JSON bridge, whose own
    // nesting limit (two JSON levels per collection) is met first.
    if (nesting >= max_collection_nesting()) {
        return invalid_geometry("invalid_geometry: GeometryCollection nesting deeper than " +
                                std::to_string(max_collection_nesting()) + " levels");
    }
    GeometryCollectionGeometry collection;
    collection.members.reserve(geometries->size());
    for (const json& element : *geometries) {
        auto g = parse_geometry_at(element, nesting + 1);
        if (!g.ok()) return g;
        collection.members.push_back(std::move(g).value());
    }
    return Geometry(std::move(collection));
}

GeometryResult<Geometry> parse_geometry_at(const json& value, std::size_t nesting) {
    if (value.is_null()) return Geometry(EmptyGeometry{});
    if (!value.is_object()) return invalid_geometry("invalid_geometry: geometry must be an object");
    const json* type = json_member(value, "type");
    if (type == nullptr || !type->is_string()) return invalid_geometry("invalid_geometry: geometry requires a type string");
    const std::string& name = type->get_ref<const std::string&>();
    if (name == "Point") return parse_point_geometry(value);
    if (name == "LineString") return parse_line_string_geometry(value);
    if (name == "Polygon") return parse_polygon_geometry(value);
    if (name == "MultiPoint") return parse_multi_point_geometry(value);
    if (name == "MultiLineString") return parse_multi_line_string_geometry(value);
    if (name == "MultiPolygon") return parse_multi_polygon_geometry(value);
    if (name == "GeometryCollection") return parse_collection_at(value, nesting);
    return invalid_geometry("unsupported_geometry_type: unsupported geometry type " + foundation::util::debug_quote(name));
}

Unexpected<GeometryError> missing_coordinates() {
    return invalid_geometry("invalid_geometry: geometry requires coordinates");
}

}  // namespace

std::size_t max_collection_nesting() noexcept { return foundation::util::json::kMaxNestingDepth / 2; }

GeometryResult<Geometry> parse_geometry(const json& value) { return parse_geometry_at(value, 0); }

GeometryResult<Geometry> parse_feature_geometry(const json& value) {
    if (!value.is_object()) return invalid_geometry("invalid_geometry: feature must be an object");
    const json* type = json_member(value, "type");
    if (type == nullptr || !type->is_string() || type->get_ref<const std::string&>() != "Feature")
        return invalid_geometry("invalid_geometry: features array entries must be Feature objects");
    const json* geometry = json_member(value, "geometry");
    if (geometry == nullptr) return invalid_geometry("invalid_geometry: Feature requires geometry");
    return parse_geometry(*geometry);
}

GeometryResult<Geometry> parse_point_geometry(const json& object) {
    const json* coordinates = coordinates_of(object);
    if (coordinates == nullptr) return missing_coordinates();
    if (!coordinates->is_array()) return invalid_geometry("invalid_geometry: position must be an array");
    if (coordinates->empty()) return Geometry(EmptyGeometry{});
    auto position = parse_position(*coordinates);
    if (!position.ok()) return unexpected(std::move(position).error());
    return Geometry(PointGeometry{position.value()});
}

GeometryResult<Geometry> parse_line_string_geometry(const json& object) {
    const json* coordinates = coordinates_of(object);
    if (coordinates == nullptr) return missing_coordinates();
    auto positions = parse_position_array(*coordinates);
    if (!positions.ok()) return unexpected(std::move(positions).error());
    if (positions.value().empty()) return Geometry(EmptyGeometry{});
    return Geometry(LineStringGeometry{std::move(positions).value()});
}

GeometryResult<Geometry> parse_multi_point_geometry(const json& object) {
    const json* coordinates = coordinates_of(object);
    if (coordinates == nullptr) return missing_coordinates();
    auto positions = parse_position_array(*coordinates);
    if (!positions.ok()) return unexpected(std::move(positions).error());
    if (positions.value().empty()) return Geometry(EmptyGeometry{});
    return Geometry(MultiPointGeometry{std::move(positions).value()});
}

GeometryResult<Geometry> parse_polygon_geometry(const json& object) {
    const json* coordinates = coordinates_of(object);
    if (coordinates == nullptr) return missing_coordinates();
    if (!coordinates->is_array()) return invalid_geometry("invalid_geometry: Polygon coordinates must be an array");
    if (coordinates->empty()) return Geometry(EmptyGeometry{});
    auto rings = position_arrays(*coordinates);
    if (!rings.ok()) return unexpected(std::move(rings).error());
    return Geometry(PolygonGeometry{std::move(rings).value()});
}

GeometryResult<Geometry> parse_multi_line_string_geometry(const json& object) {
    const json* coordinates = coordinates_of(object);
    if (coordinates == nullptr) return missing_coordinates();
    if (!coordinates->is_array())
        return invalid_geometry("invalid_geometry: MultiLineString coordinates must be an array");
    if (coordinates->empty()) return Geometry(EmptyGeometry{});
    auto lines = position_arrays(*coordinates);
    if (!lines.ok()) return unexpected(std::move(lines).error());
    return Geometry(MultiLineStringGeometry{std::move(lines).value()});
}

GeometryResult<Geometry> parse_multi_polygon_geometry(const json& object) {
    const json* coordinates = coordinates_of(object);
    if (coordinates == nullptr) return missing_coordinates();
    if (!coordinates->is_array()) return invalid_geometry("invalid_geometry: MultiPolygon coordinates must be an array");
    if (coordinates->empty()) return Geometry(EmptyGeometry{});
    MultiPolygonGeometry multi;
    multi.polygons.reserve(coordinates->size());
    for (const json& polygon : *coordinates) {
        if (!polygon.is_array())
            return invalid_geometry("invalid_geometry: MultiPolygon polygon coordinates must be arrays");
        auto rings = position_arrays(polygon);
        if (!rings.ok()) return unexpected(std::move(rings).error());
        multi.polygons.push_back(std::move(rings).value());
    }
    return Geometry(std::move(multi));
}

GeometryResult<Geometry> parse_geometry_collection(const json& object) { return parse_collection_at(object, 0); }

GeometryResult<Coord> parse_position(const json& value) {
    if (!value.is_array()) return invalid_geometry("invalid_geometry: position must be an array");
    if (value.size() < 2) return invalid_geometry("invalid_geometry: position requires at least x and y");
    auto x = coordinate(value[0], 'x');
    if (!x.ok()) return unexpected(std::move(x).error());
    auto y = coordinate(value[1], 'y');
    if (!y.ok()) return unexpected(std::move(y).error());
    return Coord{x.value(), y.value()};
}

GeometryResult<std::vector<Coord>> parse_position_array(const json& value) {
    if (!value.is_array()) return invalid_geometry("invalid_geometry: coordinate sequence must be an array");
    std::vector<Coord> out;
    out.reserve(value.size());
    for (const json& element : value) {
        auto position = parse_position(element);
        if (!position.ok()) return unexpected(std::move(position).error());
        out.push_back(position.value());
    }
    return out;
}

}  // namespace qv::vector::geometry
