// A point that lies on the geometry itself: a Point, the first point of a
// MultiPoint, the middle (by length) of lines, the first usable member of a
// collection; for polygons (anywhere in a collection, as the parts of the
// highest dimension) a point inside one of them.
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

// The point of one geometry in its own coordinates: for polygons, each
// crossed by a horizontal line through no vertex near the middle of its
// height, the middle of the widest stretch of those lines inside them (the
// first polygon's of equal ones). No position to give fails
// ("empty_geometry: geometry is empty"); lines and polygons are validated
// before they are walked.
gis::GisResult<vector::geometry::Coord> representative_of(const vector::geometry::Geometry& geometry, bool geographic);

// The result of representative_point: {"geometry" (a Point), "operation"}.
// FeatureCollections are refused; the longitude is wrapped into
// (-180, 180] in a geographic CRS.
gis::GisResult<nlohmann::json> representative_point_value(const nlohmann::json& value,
                                                          const std::optional<geo::crs::CrsSpec>& explicit_crs);

}  // namespace qv::geo::vector_geometry
