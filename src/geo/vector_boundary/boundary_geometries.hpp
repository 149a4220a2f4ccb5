// The geometries of the features a boundary is made of, gathered for one
// union.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_boundary {

// One copy of each feature's "geometry" member (null included), in feature
// order; InvalidGeometry "invalid_geometry: Feature requires geometry" for
// the first feature that is no object or lacks the member.
gis::GisResult<std::vector<nlohmann::json>> boundary_geometries(const std::vector<nlohmann::json>& features);

}  // namespace qv::geo::vector_boundary
