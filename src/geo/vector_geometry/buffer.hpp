// buffer_geometry: one GeoJSON geometry or Feature grown (or, with a
// negative distance, shrunk) by a distance in its coordinate units, with
// the CRS deciding the antimeridian handling, returned with its operation
// record.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/vector_geometry/normalized_input.hpp"
#include "geo/vector_geometry/single_geometry_result.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

// {"geometry", "operation"}. The distance must be finite, then quad_segs at
// least 1, both before the geometry is read; then the input is normalised
// (no FeatureCollection), validated and its CRS classified. A Polygon or
// MultiPolygon with a distance of zero is not buffered: it comes back as
// given (split at the antimeridian in EPSG:4326), changed only when that
// split changed it. Everything else goes through the planar buffer.
gis::GisResult<nlohmann::json> buffer_geometry_value(const nlohmann::json& geometry, double distance,
                                                     std::int64_t quad_segs,
                                                     const std::optional<geo::crs::CrsSpec>& explicit_crs);

// The same result in two parts, the geometry not yet written (as
// single_geometry_parts gives them), for an input already normalized: the
// distance and quad_segs are checked first as above.
gis::GisResult<SingleGeometryParts> buffer_geometry_parts(NormalizedInput input, double distance,
                                                          std::int64_t quad_segs,
                                                          const std::optional<geo::crs::CrsSpec>& explicit_crs);

}  // namespace qv::geo::vector_geometry
