// The result of an operation that derives one point from its input (the
// centroid, the representative point, a point along a line):
// {"geometry": the Point, "operation": its record}.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"
#include "geo/vector_geometry/normalized_input.hpp"
#include "vector/geometry/geometry.hpp"

namespace qv::geo::vector_geometry {

// The record names the input's type, count and CRS metadata, output type
// "Point", one output, unchanged. A coordinate that is not finite fails
// ("invalid_geometry: numeric result is not finite").
gis::GisResult<nlohmann::json> point_result(std::string_view operation, const NormalizedInput& input,
                                            vector::geometry::Coord point);

}  // namespace qv::geo::vector_geometry
