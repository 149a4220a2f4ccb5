/*
 * Builds a new JSON object from a metadata record, which is only read. Optional fields go through
 * a presence test and come out as null when unset, so each key is there whatever the record holds.
 * The schema and the warnings are turned into their own values by helpers.
 */
#include "geo/vector_info/vector_info_json.hpp"
#include <nlohmann/json.hpp>

#include "geo/vector_geometry/result_values.hpp"

namespace qv::geo::vector_info {

using nlohmann::json;

namespace {

template <class T>
json optional_json(const std::optional<T>& value) {
    // Tests presence, not content: a `nullable` holding false is written as false, and a width of
    // 0 as 0.
    return value ? json(*value) : json(nullptr);
}

json schema_json(const std::vector<SchemaField>& schema) {
    // Starting from an array makes an empty schema [] and not null.
    json out = json::array();
    for (const SchemaField& field : schema) {
        json entry = json::object();
        entry["name"] = field.name;
        entry["type"] = field.type;
        entry["nullable"] = optional_json(field.nullable);
        entry["width"] = optional_json(field.width);
        entry["precision"] = optional_json(field.precision);
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace

json vector_info_json(const VectorInfo& info) {
    json out = json::object();
    out["path"] = info.path;
    out["driver"] = info.driver;
    out["layer_name"] = optional_json(info.layer_name);
    out["layer_count"] = info.layer_count;
    out["geometry_type"] = info.geometry_type;
    out["feature_count"] = info.feature_count;
    out["schema"] = schema_json(info.schema);
    out["crs_wkt"] = optional_json(info.crs_wkt);
    out["crs_authority"] = info.crs_authority ? json(*info.crs_authority) : json(nullptr);
    if (info.bounds) {
        const gis::Bounds& b = *info.bounds;
        // Lower corner first, then upper: x from 10 to 12 and y from 50 to 55 give [10.0, 50.0,
        // 12.0, 55.0].
        out["bounds"] = json::array({b.left, b.bottom, b.right, b.top});
    } else {
        out["bounds"] = nullptr;
    }
    out["is_georeferenced"] = info.is_georeferenced;
    out["warnings"] = vector_geometry::warnings_json(info.warnings);
    return out;
}

}  // namespace qv::geo::vector_info
