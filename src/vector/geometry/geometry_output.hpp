// Geometry results as the GeoJSON objects operations return: linear and
// polygonal geometries only (points are built elsewhere), coordinates
// written exactly as stored, always as floats, and the type name that
// describes a whole list of inputs.
#pragma once

#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "vector/geometry/geometry.hpp"
#include "vector/geometry/geometry_error.hpp"

namespace qv::vector::geometry {

// {"coordinates", "type"}; null for Empty. Points, MultiPoints and
// collections are refused ("unsupported_geometry_type: cannot serialize
// {type} as polygonal output").
GeometryResult<nlohmann::json> geometry_value(const Geometry& geometry);
// The error geometry_value gives for the geometry, if any: a caller that
// writes the same value in another form checks with this first.
GeometryResult<void> check_writable(const Geometry& geometry);
// [[x, y], ...]; the first non-finite number (x before y) fails the whole
// list ("invalid_geometry: numeric result is not finite").
GeometryResult<nlohmann::json> line_value(std::span<const Coord> positions);
// One position list per ring, in order.
GeometryResult<nlohmann::json> rings_value(std::span<const Ring> rings);

// A result in a geographic CRS split at the antimeridian; in a planar one
// the geometry as it is.
Geometry canonical_output(Geometry geometry, bool geographic);

// The type name all the geometries share, "Empty" for none, "Mixed" when
// they differ (an Empty member counts as "Empty").
std::string common_geometry_type(std::span<const Geometry> geometries);

}  // namespace qv::vector::geometry
