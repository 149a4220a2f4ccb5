// Validation of GeoJSON input as results and as guards: the report object
// (never an error for a bad geometry), the exact polygon check behind it,
// the repair entry point (declared, not implemented), and the checks the
// operations run before computing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

// Code "unsupported_geometry_type" or "empty_geometry" when the reason
// contains it, else "invalid_geometry"; the reason as message; field
// "geometry".
gis::RasterWarning warning_for_reason(const std::string& reason);

// The input's type as the report names it, read before parsing: "Unknown"
// for a non-object, the "type" string, a Feature's geometry's label, or
// "FeatureCollection" for an untyped object with "features".
std::string input_type_label(const nlohmann::json& value);

// {"geometry_type", "reason", "valid", "warnings"}.
nlohmann::json validation_result_value(bool valid, std::optional<std::string> reason, std::string type_label,
                                       const std::vector<gis::RasterWarning>& warnings);

// The report of the structural check; parse failures are reported, not
// returned.
nlohmann::json validate_geometry_value(const nlohmann::json& value);

// {"reason", "reasons", "valid"}: the structural report's reason when it
// fails, else the exact check of a single Polygon or MultiPolygon (other
// types and FeatureCollections are errors).
gis::GisResult<nlohmann::json> is_valid_value(const nlohmann::json& value);

// Always an error: the method must be "make_valid" (checked before the
// geometry is parsed), and making valid is not available.
gis::GisResult<void> repair_geometry_value(const nlohmann::json& value, std::string_view method);

// The geometry layer's guards as geospatial errors.
gis::GisResult<void> validate_input_or_error(std::span<const vector::geometry::Geometry> geometries);
// The same without the rings' self-intersection test (RingTests::WithoutSelfIntersection).
gis::GisResult<void> validate_input_without_self_intersection(std::span<const vector::geometry::Geometry> geometries);
gis::GisResult<void> require_polygonal_geometry(const vector::geometry::Geometry& geometry, std::string_view operation);
// A single valid Polygon or MultiPolygon, FeatureCollections refused.
gis::GisResult<void> validate_polygonal_geometry_value(const nlohmann::json& value, std::string_view operation);

}  // namespace qv::geo::vector_geometry
