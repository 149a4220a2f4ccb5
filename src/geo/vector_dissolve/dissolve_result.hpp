// The document a dissolve returns: the output FeatureCollection with a
// metadata record of the output, the operation record and the warnings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/raster_warning.hpp"
#include "geo/vector_dissolve/dissolve_source.hpp"

namespace qv::geo::vector_dissolve {

// {"features", "info", "operation", "type": "FeatureCollection",
// "warnings"}. The record takes path, driver, layer name and layer count
// from the source, the CRS fields from the source CRS, and count, geometry
// type, schema and bounds from the output features; it is georeferenced
// when it has both a CRS and bounds. The operation record names
// "dissolve_vector" with the input and output counts and geometry types (the
// input's as the caller summed them up before letting the source's features
// go),
// `changed`, the CRS record (null without a CRS) and the warnings, which
// also appear at the top level and in the record. Never fails.
struct DissolveInput {
    std::size_t count = 0;
    std::string geometry_type;
};

nlohmann::json dissolve_result_value(DissolveSourceData source, DissolveInput input, std::vector<nlohmann::json> features,
                                     std::vector<gis::RasterWarning> warnings, bool changed);

}  // namespace qv::geo::vector_dissolve
