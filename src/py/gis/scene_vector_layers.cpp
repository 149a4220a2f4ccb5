/*
 * Checks the layer names coming in from Python and turns layers and bounds into Python objects
 * going out, raising a layer's refusal as an exception.
 */
#include "py/gis/scene_vector_layers.hpp"

#include <Python.h>

#include "py/arguments.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"

namespace qv::py::gis {

std::optional<std::vector<std::string>> optional_string_list(const pyb::handle& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    // A lone str becomes a list of one name: "roads" gives {"roads"}, not five letters.
    if (PyUnicode_Check(value.ptr())) return std::vector<std::string>{text_argument(value, name)};
    if (!PyList_Check(value.ptr()) && !PyTuple_Check(value.ptr()))
        raise_gis_error(geo::gis::GisError::invalid_argument("invalid_argument: value must be a string or sequence of strings"));
    // A snapshot of the items: converting one runs no Python code, but the
    // list is the caller's and stays theirs.
    const pyb::tuple items = pyb::reinterpret_steal<pyb::tuple>(PySequence_Tuple(value.ptr()));
    // A failed PySequence_Tuple leaves a Python exception set and an empty handle, so this test
    // must come before items.size().
    if (!items) throw pyb::error_already_set();
    std::vector<std::string> names;
    names.reserve(items.size());
    for (const pyb::handle item : items) names.push_back(text_argument(item, name));
    // An empty list or tuple gives an empty list, which callers can tell from the absent one that
    // None gives.
    return names;
}

pyb::object optional_bounds_py(const std::optional<geo::gis::Bounds>& bounds) {
    if (!bounds) return pyb::none();
    return pyb::make_tuple(bounds->left, bounds->bottom, bounds->right, bounds->top);
}

std::pair<std::uint64_t, pyb::dict> layer_summary_py(const geo::scene_domain::ContextLayer& layer) {
    // Unwrapped first, so a refused layer raises before any Python object is built.
    geo::scene_domain::ContextLayerContents contents = unwrap_gis(geo::scene_domain::context_layer_contents(layer));
    pyb::list features;
    for (const auto& feature : contents.features) features.append(json_to_py(feature));
    pyb::dict crs;
    for (const auto& [key, text] : contents.crs) crs[pyb::str(key)] = pyb::str(text);
    // One count serves both the returned pair and "feature_count", so the two agree.
    const std::uint64_t count = contents.features.size();
    pyb::dict summary;
    summary["type"] = "FeatureCollection";
    summary["features"] = features;
    summary["feature_count"] = pyb::int_(count);
    summary["bounds"] = optional_bounds_py(contents.bounds);
    summary["crs"] = crs;
    return {count, summary};
}

}  // namespace qv::py::gis
