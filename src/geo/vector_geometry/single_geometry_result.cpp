/*
 * Pairs an output geometry with the record of the operation that made it. Both entry points first
 * have operation_of build the record and test the output. single_geometry_result then writes the
 * JSON straight away, while single_geometry_parts hands over the geometry unwritten for
 * single_geometry_value or the caller to write later.
 */
#include "geo/vector_geometry/single_geometry_result.hpp"

#include <string>
#include <utility>
#include <nlohmann/json.hpp>

#include "geo/vector_geometry/geometry_error_conversion.hpp"
#include "geo/vector_geometry/result_values.hpp"
#include "vector/geometry/geometry_output.hpp"

namespace qv::geo::vector_geometry {

using nlohmann::json;

namespace {

// The operation member of the result for the output, or the error of an
// output that cannot be written. The output is read, not taken: the result
// writes its geometry from the caller's.
gis::GisResult<json> operation_of(std::string_view operation, const NormalizedInput& input,
                                  const vector::geometry::Geometry& output, bool changed) {
    OperationRecord record;
    record.name = std::string(operation);
    record.input_geometry_type = input.input_geometry_type;
    record.input_count = input.input_count;
    record.crs = input.crs_metadata;

    // Returning here skips the type comparison, so a Polygon input with an empty output gets one
    // warning and not a second about its type. The output type and count keep the record's
    // defaults.
    if (output.is_empty()) {
        record.changed = true;
        record.warnings.emplace_back("empty_output", std::string(operation) + " produced an empty geometry",
                                     "geometry");
        return operation_value(std::move(record));
    }
    const std::string output_type(output.type_name());
    if (output_type != input.input_geometry_type) {
        // Overrides the caller's flag: a Polygon that became a MultiPolygon is reported as changed
        // even when `changed` came in false.
        changed = true;
        record.warnings.emplace_back("geometry_type_changed",
                                     std::string(operation) + " output type changed from " +
                                         input.input_geometry_type + " to " + output_type,
                                     "geometry");
    }
    // Tested while the record is built, so that single_geometry_parts, which writes no geometry
    // itself, still reports an output that cannot be written.
    auto writable = to_gis_result(vector::geometry::check_writable(output));
    if (!writable.ok()) return gis::fail(std::move(writable).error());
    record.output_geometry_type = output_type;
    record.output_count = 1;
    record.changed = changed;
    return operation_value(std::move(record));
}

// {"geometry", "operation"}, an empty geometry written as null.
gis::GisResult<json> result_value(const vector::geometry::Geometry& geometry, json operation) {
    json out = json::object();
    out["geometry"] = nullptr;
    if (!geometry.is_empty()) {
        // The error is still passed on here, because SingleGeometryParts is a plain struct that a
        // caller can fill without going through operation_of.
        auto value = to_gis_result(vector::geometry::geometry_value(geometry));
        if (!value.ok()) return gis::fail(std::move(value).error());
        out["geometry"] = std::move(value).value();
    }
    out["operation"] = std::move(operation);
    return out;
}

}  // namespace

gis::GisResult<SingleGeometryParts> single_geometry_parts(std::string_view operation, const NormalizedInput& input,
                                                          vector::geometry::Geometry output, bool changed) {
    // operation_of only reads the output, so it has to run before the geometry is moved into the
    // parts.
    auto record = operation_of(operation, input, output, changed);
    if (!record.ok()) return gis::fail(std::move(record).error());
    // Other empty forms, such as a polygon without rings, are replaced by Empty, so a reader of
    // the parts has one case to test.
    if (output.is_empty()) output = vector::geometry::Geometry(vector::geometry::EmptyGeometry{});
    return SingleGeometryParts{std::move(output), std::move(record).value()};
}

gis::GisResult<json> single_geometry_value(const SingleGeometryParts& parts) {
    // The operation is copied, so the same parts can be written more than once.
    return result_value(parts.geometry, parts.operation);
}

gis::GisResult<json> single_geometry_result(std::string_view operation, const NormalizedInput& input,
                                            const vector::geometry::Geometry& output, bool changed) {
    auto record = operation_of(operation, input, output, changed);
    if (!record.ok()) return gis::fail(std::move(record).error());
    return result_value(output, std::move(record).value());
}

}  // namespace qv::geo::vector_geometry
