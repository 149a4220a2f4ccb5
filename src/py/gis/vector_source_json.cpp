#include "py/gis/vector_source_json.hpp"

#include <optional>
#include <string>

#include "geo/vector_read/read_vector.hpp"
#include "py/arguments.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"

namespace qv::py {

namespace {

using nlohmann::json;

json optional_text_json(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// The read's record as the members the rasterisation layer takes a path
// source's CRS from, beside the others a caller may look at.
json vector_info_object(const gis::VectorInfo& info) {
    json out = json::object();
    out["path"] = info.path;
    out["driver"] = info.driver;
    out["layer_name"] = optional_text_json(info.layer_name);
    out["layer_count"] = info.layer_count;
    out["geometry_type"] = info.geometry_type;
    out["feature_count"] = info.feature_count;
    out["crs_wkt"] = optional_text_json(info.crs_wkt);
    if (info.crs_authority) {
        json authority = json::object();
        for (const auto& [key, text] : *info.crs_authority) authority[key] = text;
        out["crs_authority"] = std::move(authority);
    } else {
        out["crs_authority"] = nullptr;
    }
    if (info.bounds) {
        out["bounds"] = json::array({info.bounds->left, info.bounds->bottom, info.bounds->right, info.bounds->top});
    } else {
        out["bounds"] = nullptr;
    }
    out["is_georeferenced"] = info.is_georeferenced;
    return out;
}

}  // namespace

json vector_source_to_json(const pyb::handle& vectors) {
    if (!PyUnicode_Check(vectors.ptr())) return unwrap_gis(py_to_json(vectors, JsonErrors::Strict));
    auto read = unwrap_gis(gis::read_vector(str_path_argument(vectors, "vectors")));
    json warnings = json::array();
    for (const auto& warning : read.warnings) {
        warnings.push_back(
            {{"code", warning.code}, {"message", warning.message}, {"field", optional_text_json(warning.field)}});
    }
    json out = json::object();
    out["type"] = "FeatureCollection";
    out["features"] = std::move(read.features);
    out["info"] = vector_info_object(read.info);
    out["warnings"] = std::move(warnings);
    return out;
}

}  // namespace qv::py
