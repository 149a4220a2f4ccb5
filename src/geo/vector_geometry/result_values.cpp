/*
 * Turns numbers, warnings and an operation record into JSON. A number that is not finite comes
 * back as an error in the GisResult, while an absent optional is written as null, so that the keys
 * of a record stay the same whatever it holds.
 */
#include "geo/vector_geometry/result_values.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace qv::geo::vector_geometry {

using nlohmann::json;

// nlohmann::json would serialize a NaN or an infinity as null, so it is stopped here, before it
// becomes a JSON number.
gis::GisResult<json> finite_value(double v) {
    if (!std::isfinite(v)) return gis::fail(gis::GisError::invalid_geometry("invalid_geometry: numeric result is not finite"));
    return json(v);
}

gis::GisResult<json> point_value(double x, double y) {
    auto jx = finite_value(x);
    if (!jx.ok()) return jx;
    auto jy = finite_value(y);
    if (!jy.ok()) return jy;
    json point = json::object();
    point["coordinates"] = json::array({std::move(jx).value(), std::move(jy).value()});
    point["type"] = "Point";
    return point;
}

json warnings_json(const std::vector<gis::RasterWarning>& warnings) {
    json out = json::array();
    for (const gis::RasterWarning& w : warnings) {
        json item = json::object();
        item["code"] = w.code;
        item["field"] = w.field ? json(*w.field) : json(nullptr);
        item["message"] = w.message;
        out.push_back(std::move(item));
    }
    return out;
}

// Taken by value so that the strings and the CRS can be moved into the object.
json operation_value(OperationRecord record) {
    json out = json::object();
    out["changed"] = record.changed;
    out["crs"] = record.crs ? std::move(*record.crs) : json(nullptr);
    out["input_count"] = record.input_count;
    out["input_geometry_type"] = std::move(record.input_geometry_type);
    out["name"] = std::move(record.name);
    out["output_count"] = record.output_count;
    out["output_geometry_type"] =
        record.output_geometry_type ? json(std::move(*record.output_geometry_type)) : json(nullptr);
    out["warnings"] = warnings_json(record.warnings);
    return out;
}

}  // namespace qv::geo::vector_geometry
