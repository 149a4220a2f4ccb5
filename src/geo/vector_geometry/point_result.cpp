/*
 * Wraps one computed point and the facts about its input into a result object, building the Point
 * first so that a coordinate that is not finite ends the call before a record is made.
 */
#include "geo/vector_geometry/point_result.hpp"

#include <string>
#include <utility>
#include <nlohmann/json.hpp>

#include "geo/vector_geometry/result_values.hpp"

namespace qv::geo::vector_geometry {

gis::GisResult<nlohmann::json> point_result(std::string_view operation, const NormalizedInput& input,
                                            vector::geometry::Coord point) {
    auto geometry = point_value(point.x, point.y);
    if (!geometry.ok()) return geometry;
    // The changed flag and the warnings keep their defaults, so they come out as false and an
    // empty array.
    OperationRecord record;
    record.name = std::string(operation);
    record.input_geometry_type = input.input_geometry_type;
    record.output_geometry_type = "Point";
    record.input_count = input.input_count;
    record.output_count = 1;
    record.crs = input.crs_metadata;
    nlohmann::json out = nlohmann::json::object();
    out["geometry"] = std::move(geometry).value();
    out["operation"] = operation_value(std::move(record));
    return out;
}

}  // namespace qv::geo::vector_geometry
