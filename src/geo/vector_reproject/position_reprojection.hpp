// GeoJSON coordinates moved from one CRS to another, position by position:
// x and y of each position go through the CRS layer's point transform,
// whatever follows them (heights, measures) is copied as it is, since no
// height is transformed. The arrays of a geometry's "coordinates" are walked
// to the depth its type fixes, so a malformed nesting is refused instead of
// being guessed at.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/crs/prepared_transform.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_reproject {

// A copy of the position with x and y transformed, both written as floating
// numbers (an integer x comes back as a float); elements from index 2 on are
// copied unchanged. InvalidGeometry "invalid_geometry: position must be an
// array", "... position requires at least x and y", "... coordinate x must
// be numeric" / "... must be finite" (then the same for y), "...
// transformed coordinate is not finite"; the transform's own failure
// unchanged.
gis::GisResult<nlohmann::json> reproject_position(const nlohmann::json& position, const geo::crs::CrsSpec& source,
                                                  const geo::crs::CrsSpec& target);

// The same arrays with every position `depth` levels down transformed. Each
// level above a position must be an array ("invalid_geometry: coordinate
// nesting does not match geometry type") with at least one element ("...
// nested coordinate arrays must not be empty"); the first failure ends the
// walk.
gis::GisResult<nlohmann::json> reproject_position_nested(const nlohmann::json& coordinates, std::size_t depth,
                                                         const geo::crs::CrsSpec& source, const geo::crs::CrsSpec& target);

// The walk of a geometry's "coordinates" by its type name, case-sensitive:
// "Point" one position; "LineString" and "MultiPoint" one level of arrays;
// "Polygon" and "MultiLineString" two; "MultiPolygon" three. Any other name
// is InvalidGeometry "invalid_geometry: unsupported geometry type {name}",
// the name quoted with escapes.
gis::GisResult<nlohmann::json> reproject_coordinates_for_geometry_type(std::string_view type, const nlohmann::json& coordinates,
                                                                       const geo::crs::CrsSpec& source,
                                                                       const geo::crs::CrsSpec& target);

// The forms a reprojection of many geometries uses: one CRS pair prepared
// once for all its positions, with results and errors identical to the
// forms above.
gis::GisResult<nlohmann::json> reproject_position(const nlohmann::json& position, const geo::crs::PreparedTransform& transform);
gis::GisResult<nlohmann::json> reproject_position_nested(const nlohmann::json& coordinates, std::size_t depth,
                                                         const geo::crs::PreparedTransform& transform);
gis::GisResult<nlohmann::json> reproject_coordinates_for_geometry_type(std::string_view type, const nlohmann::json& coordinates,
                                                                       const geo::crs::PreparedTransform& transform);

// Array levels above a position in the "coordinates" of a geometry type;
// none for "GeometryCollection" and every name that is not a type.
std::optional<std::size_t> coordinate_depth(std::string_view type);

// "invalid_geometry: unsupported geometry type {name}", the name quoted.
gis::GisError unsupported_geometry_type(std::string_view type);

}  // namespace qv::geo::vector_reproject
