/*
 * Turns the vectors argument into one JSON value by its Python type: a str is read through the
 * vector reader and wrapped with its info and warnings, while anything else goes straight to the
 * strict converter and comes back without that wrapper.
 */
#include "py/gis/vector_source_json.hpp"

#include <optional>
#include <string>

#include "geo/vector_info/vector_info_json.hpp"
#include "geo/vector_read/read_vector.hpp"
#include "py/arguments.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"

namespace qv::py::gis {

namespace {

using nlohmann::json;

// An absent text becomes JSON null, so a warning without a field still carries all three of its
// keys.
json optional_text_json(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

json vector_source_to_json(const pyb::handle& vectors) {
    if (!PyUnicode_Check(vectors.ptr())) return unwrap_gis(py_to_json(vectors, JsonErrors::Strict));
    auto read = unwrap_gis(geo::vector_read::read_vector(str_path_argument(vectors, "vectors")));
    json warnings = json::array();
    for (const auto& warning : read.warnings) {
        warnings.push_back(
            {{"code", warning.code}, {"message", warning.message}, {"field", optional_text_json(warning.field)}});
    }
    json out = json::object();
    out["type"] = "FeatureCollection";
    out["features"] = std::move(read.features);
    out["info"] = geo::vector_info::vector_info_json(read.info);
    out["warnings"] = std::move(warnings);
    return out;
}

}  // namespace qv::py::gis
