// prepare_osm_scene: the roads, buildings, water and context layers of an
// area from map features, with building heights. Arguments are converted
// with the interpreter lock held; the query (download included) runs
// without it, as query_osm_features does.
#include <Python.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geo/gis/affine.hpp"
#include "geo/scene_domain/osm_scene.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/scene_operation_py.hpp"
#include "py/gis/scene_vector_layers.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

// The work falls into three stages: arguments into a request of plain C++ values, the query
// without the lock, and the scene back into Python objects. Python objects belong to the first and
// last stages only.
pyb::dict prepare_osm_scene_py(const pyb::object& aoi_arg, const pyb::object& tags_arg, const pyb::object& cache_arg,
                               const pyb::object& endpoint_arg, const pyb::object& timeout_arg) {
    geo::scene_domain::OsmSceneRequest request;
    const std::vector<double> n = number_tuple_argument(aoi_arg, "aoi", 4);
    request.aoi = geo::gis::Bounds{n[0], n[1], n[2], n[3]};
    request.endpoint = optional_text_argument(endpoint_arg, "endpoint");
    // When the argument is None, timeout_seconds keeps the value the request was constructed with.
    if (!timeout_arg.is_none()) request.timeout_seconds = double_argument(timeout_arg, "timeout");
    // The box is judged before the tags and the cache are converted.
    unwrap_gis(geo::gis::affine::validate_bounds_tuple(request.aoi, true));
    // None leaves the request's own tags in place; converting it would overwrite them with JSON
    // null. For tags and cache alike, this function checks only that the value can be converted,
    // not that it is a dict.
    if (!tags_arg.is_none()) request.tags = unwrap_gis(py_to_json(tags_arg, JsonErrors::Lenient));
    if (!cache_arg.is_none()) request.cache = unwrap_gis(py_to_json(cache_arg, JsonErrors::Lenient));

    // The request is captured by reference and outlives the call, which ends before the function
    // goes on. The outcome is kept as a result and not unwrapped inside the lambda, because
    // raising a Python error needs the lock.
    auto prepared = without_gil([&] { return geo::scene_domain::prepare_osm_scene(request); });
    geo::scene_domain::OsmScene scene = unwrap_gis(std::move(prepared));

    pyb::dict layers;
    // scene.layers runs parallel to kOsmSceneLayers: index i supplies the name from one and the
    // features from the other, so reordering either alone would put features under the wrong name.
    // Of the pair that layer_summary_py returns, only the second part is kept.
    for (std::size_t i = 0; i < geo::scene_domain::kOsmSceneLayers.size(); ++i)
        layers[geo::scene_domain::osm_scene_layer_name(geo::scene_domain::kOsmSceneLayers[i])] = layer_summary_py(scene.layers[i]).second;
    // Both lists keep the scene's order, and a scene without buildings heights gives empty lists,
    // so the two keys are present in every result.
    pyb::list heights_m;
    for (const double height : scene.building_heights.heights_m) heights_m.append(pyb::float_(height));
    pyb::list attributes;
    for (const auto& attribute : scene.building_heights.attributes) attributes.append(pyb::str(attribute));
    pyb::dict heights;
    heights["heights_m"] = heights_m;
    heights["attributes"] = attributes;

    pyb::dict out;
    out["layers"] = layers;
    out["building_heights"] = heights;
    out["osm"] = json_to_py(scene.osm);
    // An unset record becomes None, so the 'remote' key can be read without testing for it.
    out["remote"] = scene.remote ? json_to_py(*scene.remote) : pyb::object(pyb::none());
    // The scene's feature count serves as both counts, and the warning list passed here is empty:
    // the scene's warnings are JSON already and go out through json_to_py below.
    out["operation"] = operation_py("prepare_osm_scene", scene.feature_count, scene.feature_count, false, {});
    out["warnings"] = json_to_py(scene.warnings);
    return out;
}

}  // namespace

void contribute_osm_scene(BindingCatalog& catalog) {
    // The defaults of None matter to the conversion above, which treats None as "not given" for
    // every argument but aoi.
    add_documented_function(catalog, "prepare_osm_scene", "aoi, tags=None, cache=None, *, endpoint=None, timeout=None",
        "Fetch and parse the OpenStreetMap data of an area into a scene's vector layers in one call.\n"
        "\n"
        "The features are sorted into the layers roads (highway), buildings (building), water (natural=water or "
        "waterway) and context (landuse); every building gets a height as extract_building_heights gives it.\n"
        "\n"
        "Args:\n"
        "    aoi: (left, bottom, right, top) in degrees of longitude and latitude.\n"
        "    tags: the tag filter of the query; None for the default one.\n"
        "    cache, endpoint, timeout: as for query_osm_features.\n"
        "\n"
        "Returns:\n"
        "    A dict: 'layers' (roads, buildings, water, context, each a feature collection summary), "
        "'building_heights', 'osm' (the parsed document), 'remote' (the fetch record, or None), 'operation' and "
        "'warnings'.\n"
        "\n"
        "Raises:\n"
        "    TypeError: arguments of the wrong type.\n"
        "    ValueError: bad bounds or an unreadable payload.\n"
        "    RuntimeError: neither a cached payload nor an endpoint, or a failed download.",
                 &prepare_osm_scene_py, pyb::arg("aoi"), pyb::arg("tags") = pyb::none(),
                 pyb::arg("cache") = pyb::none(), pyb::kw_only(), pyb::arg("endpoint") = pyb::none(),
                 pyb::arg("timeout") = pyb::none());
}

}  // namespace qv::py::gis
