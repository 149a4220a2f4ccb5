#include "geo/vector_geometry/single_geometry_result.hpp"

#include <string>
#include <utility>
#include <nlohmann/json.hpp>

#include "geo/vector_geometry/geometry_error_conversion.hpp"
#include "geo/vector_geometry/result_values.hpp"
#include "vector/geometry/geometry_output.hpp"

namespace qv::geo::vector_geometry {

using nlohmann::json;

gis::GisResult<SingleGeometryParts> single_geometry_parts(std::string_view operation, const NormalizedInput& input,
                                                          vector::geometry::Geometry output, bool changed) {
    OperationRecord record;
    record.name = std::string(operation);
    record.input_geometry_type = input.input_geometry_type;
    record.input_count = input.input_count;
    record.crs = input.crs_metadata;

    if (output.is_empty()) {
        record.changed = true;
        record.warnings.emplace_back("empty_output", std::string(operation) + " produced an empty geometry",
                                     "geometry");
        return SingleGeometryParts{vector::geometry::Geometry(vector::geometry::EmptyGeometry{}),
                                   operation_value(std::move(record))};
    }
    const std::string output_type(output.type_name());
    if (output_type != input.input_geometry_type) {
        changed = true;
        record.warnings.emplace_back("geometry_type_changed",
                                     std::string(operation) + " output type changed from " +
                                         input.input_geometry_type + " to " + output_type,
                                     "geometry");
    }
    auto writable = to_gis_result(vector::geometry::check_writable(output));
    if (!writable.ok()) return gis::fail(std::move(writable).error());
    record.output_geometry_type = output_type;
    record.output_count = 1;
    record.changed = changed;
    return SingleGeometryParts{std::move(output), operation_value(std::move(record))};
}

gis::GisResult<json> single_geometry_result(std::string_view operation, const NormalizedInput& input,
                                            const vector::geometry::Geometry& output, bool changed) {
    auto parts = single_geometry_parts(operation, input, output, changed);
    if (!parts.ok()) return gis::fail(std::move(parts).error());
    auto value = to_gis_result(vector::geometry::geometry_value(parts.value().geometry));
    if (!value.ok()) return gis::fail(std::move(value).error());
    json out = json::object();
    out["geometry"] = std::move(value).value();
    out["operation"] = std::move(parts.value().operation);
    return out;
}

}  // namespace qv::geo::vector_geometry
