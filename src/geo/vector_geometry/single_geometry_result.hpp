// The result object of an operation that turns one input geometry into one
// output geometry (buffering, simplifying): {"geometry", "operation"}, an
// empty output reported as no geometry with a warning.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "geo/gis/gis_error.hpp"
#include "geo/vector_geometry/normalized_input.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

// An empty output (Empty, or no positions, rings, lines, polygons or
// members) gives a null geometry, output type null, output count 0,
// changed true and the one warning "empty_output" ("{operation} produced an
// empty geometry"). Otherwise the output's GeoJSON value with output count
// 1; a type other than the input's adds "geometry_type_changed"
// ("{operation} output type changed from {input} to {output}") and makes
// `changed` true. Both warnings name the field "geometry"; the input's
// type, count and CRS metadata are copied.
gis::GisResult<nlohmann::json> single_geometry_result(std::string_view operation, const NormalizedInput& input,
                                                      const vector::geometry::Geometry& output, bool changed);

// The two members of that result with the geometry not yet written, so
// that a binding writes it in its own form: Empty stands for the null
// geometry, and every coordinate of any other geometry is writable
// (check_writable passed, or its error is returned, as above).
struct SingleGeometryParts {
    vector::geometry::Geometry geometry;
    nlohmann::json operation;
};
gis::GisResult<SingleGeometryParts> single_geometry_parts(std::string_view operation, const NormalizedInput& input,
                                                          vector::geometry::Geometry output, bool changed);
// The result object of the parts, as single_geometry_result writes it.
gis::GisResult<nlohmann::json> single_geometry_value(const SingleGeometryParts& parts);

}  // namespace qv::geo::vector_geometry
