// Union, intersection, difference and symmetric difference of whole
// sequences of polygonal GeoJSON geometries, folded pairwise left to right
// through the exact overlay, with the CRS deciding the antimeridian
// handling; and the two polygon routines the vector operations run on
// feature geometries.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/vector_geometry/normalized_input.hpp"
#include "vector/geometry/geometry.hpp"
#include "vector/geometry/prepared_region.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::geo::vector_geometry {

// A JSON array of geometries or Features (their CRS metadata must agree;
// the first element's that has any is kept), or a FeatureCollection;
// anything else is "invalid_argument: union_geometries requires a sequence
// of geometries". The input type is the type the geometries share.
gis::GisResult<NormalizedInput> normalize_union_input(const nlohmann::json& geometries);

// The geometries folded under `op` (Union: the union of all; otherwise the
// first combined with each next in turn), split at the antimeridian in a
// geographic CRS, and the "operation" record of the call: the two members
// of the {"geometry", "operation"} result, the geometry not yet written,
// so that the binding writes it in its own form. Every coordinate of the
// geometry is writable (check_writable passed); Empty is a null geometry.
// No geometry at all gives Empty and an "empty_input" warning without
// resolving any CRS.
struct BooleanParts {
    vector::geometry::Geometry geometry;
    nlohmann::json operation;
};
gis::GisResult<BooleanParts> boolean_geometry_parts(const nlohmann::json& geometries,
                                                   const std::optional<geo::crs::CrsSpec>& explicit_crs,
                                                   std::string_view operation, vector::overlay::model::BooleanOp op);
// The same for geometries already normalized.
gis::GisResult<BooleanParts> boolean_geometry_parts(NormalizedInput input,
                                                   const std::optional<geo::crs::CrsSpec>& explicit_crs,
                                                   std::string_view operation, vector::overlay::model::BooleanOp op);

// What normalize_union_input gives for an array of these geometries written
// as bare GeoJSON geometries without CRS metadata.
NormalizedInput plain_geometries_input(std::vector<vector::geometry::Geometry> geometries);

// The union of the first geometry of each value (each must be a valid
// Polygon or MultiPolygon), in the output frame; none when it is empty or
// there is no value.
gis::GisResult<std::optional<nlohmann::json>> union_polygonal_geometry_values(std::span<const nlohmann::json> values,
                                                                              std::string_view operation, bool geographic);

// The same for geometries already taken through first_polygonal_geometry.
gis::GisResult<std::optional<nlohmann::json>> union_polygonal_geometries(std::vector<vector::geometry::Geometry> geometries,
                                                                         bool geographic);

// The intersection of the first geometries of two values, brought onto one
// 360-degree sheet first in a geographic CRS; none when they do not meet.
gis::GisResult<std::optional<nlohmann::json>> intersect_polygonal_geometry_values_for_operation(
    const nlohmann::json& left, const nlohmann::json& right, std::string_view operation, bool geographic);

// The first geometry of a value, which must be a valid Polygon or
// MultiPolygon (the checks and errors of the two routines above).
gis::GisResult<vector::geometry::Geometry> first_polygonal_geometry(const nlohmann::json& value,
                                                                    std::string_view operation);

// The intersection of two geometries already taken through
// first_polygonal_geometry, as above: a layer met by many features is
// parsed and checked once per feature, not once per pair, and a region
// whose longitudes were wrapped into (-180, 180] is not read back as
// planar rings (where a part across the antimeridian may cross itself).
gis::GisResult<std::optional<nlohmann::json>> intersect_polygonal_geometries(const vector::geometry::Geometry& left,
                                                                             const vector::geometry::Geometry& right,
                                                                             std::string_view operation, bool geographic);

// The same for a planar region prepared once for many features: what
// intersect_polygonal_geometries(left, region, operation, false) gives.
gis::GisResult<std::optional<nlohmann::json>> intersect_prepared_region(const vector::geometry::Geometry& left,
                                                                        const vector::geometry::PreparedRegion& region,
                                                                        std::string_view operation);

}  // namespace qv::geo::vector_geometry
