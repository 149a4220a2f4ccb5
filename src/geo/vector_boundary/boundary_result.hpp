// The document boundary loading returns: the kept features, the boundary
// geometry, the metadata record of the kept features, the operation record
// and the warnings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "geo/gis/raster_warning.hpp"
#include "geo/vector_info/vector_info.hpp"

namespace qv::geo::vector_boundary {

struct BoundaryOutcome {
    vector_info::VectorInfo info;                      // of the kept features, after any reprojection
    std::vector<nlohmann::json> features; // the kept features
    std::optional<nlohmann::json> geometry;
    std::vector<gis::RasterWarning> warnings;
    bool changed = false;
    std::uint64_t input_count = 0;        // features read, before filtering
    std::optional<std::string> where;     // as the caller wrote it
    bool union_kept = true;
};

// {"features": {"features", "type": "FeatureCollection"}, "geometry" (null
// without one), "info", "operation", "warnings"}. The operation record:
// "changed", "crs" (null when the record has no CRS fields, else
// {"authority", "source_kind": "vector", "wkt"}), "filtered_count" (kept),
// "input_count", "input_geometry_type" (of the kept features), "name"
// "load_boundary", "output_count" (0 or 1), "output_geometry_type" ("Empty"
// without a geometry), "union", "warnings", "where". Never fails.
nlohmann::json load_boundary_result_value(BoundaryOutcome outcome);

}  // namespace qv::geo::vector_boundary
