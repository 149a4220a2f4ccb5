// Small values that geometry results are built from: a GeoJSON Point, a
// checked number, the warnings as JSON, and the operation record every
// result carries under "operation".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::vector_geometry {

// {"coordinates": [x, y], "type": "Point"}; x, then y, must be finite
// ("invalid_geometry: numeric result is not finite").
gis::GisResult<nlohmann::json> point_value(double x, double y);
gis::GisResult<nlohmann::json> finite_value(double v);

// One {"code", "field" (null when none), "message"} per warning, in order.
nlohmann::json warnings_json(const std::vector<gis::RasterWarning>& warnings);

struct OperationRecord {
    std::string name;
    std::string input_geometry_type;
    std::optional<std::string> output_geometry_type;
    std::uint64_t input_count = 0;
    std::uint64_t output_count = 0;
    bool changed = false;
    std::optional<nlohmann::json> crs;
    std::vector<gis::RasterWarning> warnings;
};

// {"changed", "crs", "input_count", "input_geometry_type", "name",
// "output_count", "output_geometry_type", "warnings"}, absent values null.
nlohmann::json operation_value(OperationRecord record);

}  // namespace qv::geo::vector_geometry
