// dissolve_vector: a vector path, a FeatureCollection dict or an earlier
// result in, the dissolved FeatureCollection dict out. The binding converts
// `source` and `by`; grouping and unions are the engine's.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geo/vector_dissolve/dissolve_vector.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/without_gil.hpp"
#include "py/gis/string_items.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::GisError;

// None: no fields; one str: that field; a list or tuple: its strs, at least
// one.
std::optional<std::vector<std::string>> by_fields(const pyb::handle& by) {
    if (by.is_none()) return std::nullopt;
    if (PyUnicode_Check(by.ptr())) return std::vector<std::string>{text_argument(by, "by")};
    std::vector<std::string> fields;
    if (PyList_Check(by.ptr())) {
        fields = unwrap_gis(strings_from_iter(pyb::reinterpret_borrow<pyb::list>(by), "by"));
    } else if (PyTuple_Check(by.ptr())) {
        fields = unwrap_gis(strings_from_iter(pyb::reinterpret_borrow<pyb::tuple>(by), "by"));
    } else {
        raise_gis_error(
            GisError::invalid_argument("invalid_argument: by must be None, a string, or a sequence of strings"));
    }
    if (fields.empty()) raise_gis_error(GisError::invalid_argument("invalid_argument: by sequence must not be empty"));
    return fields;
}

// The source is converted first, so an unusable source is reported before a
// bad `by`.
pyb::object dissolve_vector_py(const pyb::object& source, const pyb::object& by) {
    nlohmann::json value = unwrap_gis(py_to_json(source, JsonErrors::Strict));
    std::optional<std::vector<std::string>> fields = by_fields(by);
    return json_to_py(unwrap_gis(
        without_gil([&] { return geo::vector_dissolve::dissolve_vector(std::move(value), std::move(fields)); })));
}

}  // namespace

void contribute_vector_dissolve(BindingCatalog& catalog) {
    add_documented_function(catalog, "dissolve_vector", "source, *, by=None",
                 "Merge polygon features that share attribute values into one feature per group.\n\n"
                 "Args:\n    source: a GeoJSON file path, a FeatureCollection dict or an earlier result dict.\n"
                 "    by: None to merge every feature into one, a field name, or a non-empty list or tuple of "
                 "field names.\n\n"
                 "Returns:\n    The dissolved FeatureCollection dict with 'info', 'operation' and 'warnings'.\n\n"
                 "Raises:\n    TypeError: arguments of the wrong type.\n"
                 "    FileNotFoundError: no such source file.\n"
                 "    ValueError: a bad by, a missing field, or invalid geometries.",
                 &dissolve_vector_py, pyb::arg("source"),
                 pyb::kw_only(), pyb::arg("by") = pyb::none());
}

}  // namespace qv::py::gis
