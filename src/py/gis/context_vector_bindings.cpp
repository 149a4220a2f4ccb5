// load_context_vectors: the context layers of a scene from a GeoJSON file, a
// GeoJSON document or a dict of layers, one summary per selected layer.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/util/debug_text.hpp"
#include "geo/scene_domain/context_layers.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/scene_operation_py.hpp"
#include "py/gis/scene_vector_layers.hpp"

namespace qv::py::gis {

namespace {

// Both branches end in the same map from layer name to layer, so the caller does not depend on the
// form of the source. A str is read as a file path, not as GeoJSON text, and any other object goes
// through the JSON conversion first. Each step's failure is raised by unwrap_gis, so a returned
// map comes from a source that was read in full.
geo::scene_domain::ContextLayerMap context_layer_map_py(const pyb::object& source) {
    if (PyUnicode_Check(source.ptr()))
        return unwrap_gis(geo::scene_domain::context_layers_from_file(text_argument(source, "path_or_features")));
    return unwrap_gis(geo::scene_domain::context_layers_from_json(unwrap_gis(py_to_json(source, JsonErrors::Lenient))));
}

pyb::dict load_context_vectors_py(const pyb::object& source, const pyb::object& layers) {
    // The layer names are read before the source, so a bad `layers` argument is reported before a
    // file is opened.
    const std::optional<std::vector<std::string>> requested = optional_string_list(layers, "layers");
    const geo::scene_domain::ContextLayerMap map = context_layer_map_py(source);
    std::vector<std::string> selected;
    // Having a value is what counts here, not being non-empty: a list with no names selects no
    // layer, while no list selects every one.
    if (requested) {
        selected = *requested;
    } else {
        for (const auto& [name, layer] : map) selected.push_back(name);
    }
    pyb::dict summaries;
    std::uint64_t output_count = 0;
    for (const std::string& name : selected) {
        const auto layer = map.find(name);
        // One unknown name fails the whole call, and the summaries already built are dropped with
        // it.
        if (layer == map.end())
            raise_gis_error(geo::gis::GisError::invalid_argument("missing_layer: requested context layer " +
                                                                 foundation::util::debug_quote(name) + " was not found"));
        auto [count, summary] = layer_summary_py(layer->second);
        summaries[pyb::str(name)] = summary;
        output_count += count;
    }
    pyb::dict out;
    out["layers"] = summaries;
    // The two counts cover different things: every layer loaded, and the sum over the selected
    // ones. With three layers in the source and one selected whose count is 10, they are 3 and 10.
    out["operation"] = operation_py("load_context_vectors", map.size(), output_count, false, {});
    out["warnings"] = pyb::list();
    return out;
}

}  // namespace

void contribute_context_vectors(BindingCatalog& catalog) {
    add_documented_function(catalog, "load_context_vectors", "path_or_features, layers=None",
        "Load named vector layers for a scene's context (roads, water, parks ...) and summarise each.\n"
        "\n"
        "Args:\n"
        "    path_or_features: a GeoJSON file path (one layer, named by the document's \"name\" or the file's "
        "stem), a GeoJSON object, or a dict of layer name to GeoJSON object.\n"
        "    layers: None for every layer, a layer name, or a list or tuple of names.\n"
        "\n"
        "Returns:\n"
        "    A dict: 'layers' (per selected name, in order: 'type', 'features', 'feature_count', 'bounds', 'crs'), "
        "'operation' and 'warnings'.\n"
        "\n"
        "Raises:\n"
        "    TypeError: a layer name that is not a str.\n"
        "    FileNotFoundError: a path that does not exist.\n"
        "    ValueError: a source of another form, a layer that is not there, or a layer that is not GeoJSON.\n"
        "    RuntimeError: a GeoPackage path (not supported).",
        &load_context_vectors_py,
                 pyb::arg("path_or_features"), pyb::arg("layers") = pyb::none());
}

}  // namespace qv::py::gis
