// The strict reader of GeoJSON geometries into the geometry model: type
// names and member names are matched exactly, positions need two finite
// numbers, and the first fault found (in document order, depth first) is
// the error. Members it does not need ("bbox", "crs", "properties", ...)
// are not read.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

#include "vector/geometry/geometry.hpp"
#include "vector/geometry/geometry_error.hpp"

namespace qv::vector::geometry {

// Collections may nest this deep: each level is two JSON levels (the
// object and its "geometries" array), so the limit is the engine's JSON
// nesting limit, and every walk over a parsed geometry stays that shallow.
std::size_t max_collection_nesting() noexcept;

// One geometry object, or null (Empty).
GeometryResult<Geometry> parse_geometry(const nlohmann::json& value);
// One Feature object: its "geometry" member, null giving Empty.
GeometryResult<Geometry> parse_feature_geometry(const nlohmann::json& value);

// The members of a geometry object whose "type" names the parser's type.
GeometryResult<Geometry> parse_point_geometry(const nlohmann::json& object);
GeometryResult<Geometry> parse_line_string_geometry(const nlohmann::json& object);
GeometryResult<Geometry> parse_polygon_geometry(const nlohmann::json& object);
GeometryResult<Geometry> parse_multi_point_geometry(const nlohmann::json& object);
GeometryResult<Geometry> parse_multi_line_string_geometry(const nlohmann::json& object);
GeometryResult<Geometry> parse_multi_polygon_geometry(const nlohmann::json& object);
GeometryResult<Geometry> parse_geometry_collection(const nlohmann::json& object);

// [x, y, ...]: numbers converted to the nearest double and finite; further
// elements of any kind are dropped.
GeometryResult<Coord> parse_position(const nlohmann::json& value);
GeometryResult<std::vector<Coord>> parse_position_array(const nlohmann::json& value);

}  // namespace qv::vector::geometry
