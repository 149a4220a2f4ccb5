#include "geo/vector_geometry/single_geometry_result.hpp"

#include <string>
#include <utility>
#include <nlohmann/json.hpp>

#include "geo/vector_geometry/geometry_error_conversion.hpp"
#include "geo/vector_geometry/result_values.hpp"
#include "vector/geometry/geometry_output.hpp"

namespace qv::geo::vector_geometry {

using nlohmann::json;

gis::GisResult<json> single_geometry_result(std::string_view operation, const NormalizedInput& input,
                                            const vector::geometry::Geometry& output, bool changed) {
    OperationRecord record;
    record.name = std::string(operation);
    record.input_geometry_type = input.input_geometry_type;
    record.input_count = input.input_count;
    record.crs = input.crs_metadata;

    json geometry(nullptr);
    if (output.is_empty()) {
        record.changed = true;
        record.warnings.emplace_back("empty_output", std::string(operation) + " produced an empty geometry",
                                     "geometry");
    } else {
        const std::string output_type(output.type_name());
        if (output_type != input.input_geometry_type) {
            changed = true;
            record.warnings.emplace_back("geometry_type_changed",
                                         std::string(operation) + " output type changed from " +
                                             input.input_geometry_type + " to " + output_type,
                                         "geometry");
        }
        auto value = to_gis_result(vector::geometry::geometry_value(output));
        if (!value.ok()) return gis::fail(std::move(value).error());
        geometry = std::move(value).value();
        record.output_geometry_type = output_type;
        record.output_count = 1;
        record.changed = changed;
    }

    json out = json::object();
    out["geometry"] = std::move(geometry);
    out["operation"] = operation_value(std::move(record));
    return out;
}

}  // namespace qv::geo::vector_geometry
