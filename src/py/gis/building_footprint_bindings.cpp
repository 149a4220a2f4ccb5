// load_building_footprints and extract_building_heights: the buildings of a
// scene from GeoJSON or CityJSON, and one height per building.
#include <Python.h>

#include <string>
#include <utility>

#include "geo/scene_domain/building_footprints.hpp"
#include "geo/scene_domain/building_heights.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/scene_operation_py.hpp"
#include "py/gis/scene_vector_layers.hpp"

namespace qv::py::gis {

namespace {

// Reads the CRS first, so a bad dst_crs stops the call before the source is converted or opened.
// Errors from either step and from the loader come out through unwrap_gis or extract_crs, before
// any of the result dict is built.
pyb::dict load_building_footprints_py(const pyb::object& source, const pyb::object& dst_crs_arg) {
    std::optional<geo::crs::CrsSpec> dst_crs = extract_crs(dst_crs_arg);
    // The Python type alone decides: a str is always taken as a path, even if it holds GeoJSON
    // text, and any other object is converted as an inline document.
    geo::scene_domain::FootprintSource footprint_source =
        PyUnicode_Check(source.ptr())
            ? geo::scene_domain::FootprintSource(text_argument(source, "path_or_features"))
            : geo::scene_domain::FootprintSource(unwrap_gis(py_to_json(source, JsonErrors::Lenient)));
    geo::scene_domain::BuildingFootprints footprints =
        unwrap_gis(geo::scene_domain::load_building_footprints(std::move(footprint_source), std::move(dst_crs)));
    // Converts feature by feature and keeps the loader's order; feature_count below is taken from
    // the same vector, so the two agree.
    pyb::list features;
    for (const auto& feature : footprints.features) features.append(json_to_py(feature));
    pyb::dict out;
    out["type"] = "FeatureCollection";
    out["features"] = features;
    out["feature_count"] = pyb::int_(footprints.features.size());
    out["bounds"] = optional_bounds_py(footprints.bounds);
    // An unknown CRS becomes None. The explicit pyb::object gives both branches of the conditional
    // one type.
    out["crs"] = footprints.crs ? json_to_py(*footprints.crs) : pyb::object(pyb::none());
    out["operation"] = operation_py("load_building_footprints", 1, footprints.features.size(), false, {});
    // This call reports no warnings of its own; the empty list keeps the key present, as in the
    // result of extract_building_heights_py.
    out["warnings"] = pyb::list();
    return out;
}

// A number as float() would take it; None and other objects raise the
// interpreter's TypeError.
double default_number_py(const pyb::handle& value) {
    // PyFloat_AsDouble returns -1.0 on failure, but -1.0 is also a valid number, so the error flag
    // has to be asked as well. The exception thrown then carries the interpreter's pending error.
    const double number = PyFloat_AsDouble(value.ptr());
    if (number == -1.0 && PyErr_Occurred()) throw pyb::error_already_set();
    return number;
}

// Settles the two defaults first, then converts the features and computes the heights. With both
// arguments bad, the error about defaults is therefore the one raised.
pyb::dict extract_building_heights_py(const pyb::object& features, const pyb::object& defaults) {
    // Both start from the library's constants and are replaced one by one: {"height_m": 12} gives
    // 12.0 for the height and leaves the level height at its constant.
    double default_height_m = geo::scene_domain::kDefaultBuildingHeightM;
    double level_height_m = geo::scene_domain::kDefaultLevelHeightM;
    if (!defaults.is_none()) {
        // The type is checked before the cast below, because reinterpret_borrow checks nothing
        // itself. Subclasses of dict pass.
        if (!PyDict_Check(defaults.ptr()))
            raise_gis_error(geo::gis::GisError::invalid_argument("invalid_argument: defaults must be a dict"));
        const pyb::dict table = pyb::reinterpret_borrow<pyb::dict>(defaults);
        // Only a missing key keeps the constant. A key that is present with the value None goes to
        // default_number_py and raises TypeError. Other keys in the dict are ignored.
        if (table.contains("height_m")) default_height_m = default_number_py(table["height_m"]);
        if (table.contains("level_height_m")) level_height_m = default_number_py(table["level_height_m"]);
    }
    // Two results are unwrapped here, the inner one for the conversion of the features and the
    // outer one for the extraction, so a document that cannot be converted never reaches the
    // extraction.
    const geo::scene_domain::BuildingHeights heights = unwrap_gis(geo::scene_domain::extract_building_heights(
        unwrap_gis(py_to_json(features, JsonErrors::Lenient)), default_height_m, level_height_m));
    // heights_m and attributes are parallel lists: entry i of attributes tells where entry i of
    // heights_m came from. Keep the order of both loops.
    pyb::list heights_m;
    for (const double height : heights.heights_m) heights_m.append(pyb::float_(height));
    pyb::list attributes;
    for (const auto& attribute : heights.attributes) attributes.append(pyb::str(attribute));
    pyb::dict out;
    out["heights_m"] = heights_m;
    out["attributes"] = attributes;
    out["fallback_count"] = pyb::int_(heights.fallback_count);
    out["warnings"] = warnings_to_py(heights.warnings);
    return out;
}

}  // namespace

void contribute_building_footprints(BindingCatalog& catalog) {
    // dst_crs may be passed by position here, as there is no kw_only marker. The argument names
    // appear in the signature text, in the pyb::arg list and, for the source, in the text_argument
    // call, and should stay the same in all of them.
    add_documented_function(catalog, "load_building_footprints", "path_or_features, dst_crs=None",
        "Read building footprints from GeoJSON or CityJSON, optionally reprojected.\n"
        "\n"
        "Args:\n"
        "    path_or_features: a file path, or a GeoJSON or CityJSON document (a dict).\n"
        "    dst_crs: a CRS to reproject the footprints into; None keeps theirs.\n"
        "\n"
        "Returns:\n"
        "    A dict: 'type' (\"FeatureCollection\"), 'features', 'feature_count', 'bounds' (or None), 'crs' (or "
        "None when unknown), 'operation' and 'warnings'.\n"
        "\n"
        "Raises:\n"
        "    FileNotFoundError: a path that does not exist.\n"
        "    ValueError: a source that is neither a path nor a GeoJSON or CityJSON document, one without "
        "footprints, or a dst_crs that cannot be used.",
                 &load_building_footprints_py, pyb::arg("path_or_features"), pyb::arg("dst_crs") = pyb::none());
    // The default heights quoted in this text are written out by hand, while the code takes them
    // from kDefaultBuildingHeightM and kDefaultLevelHeightM; a change to those constants has to be
    // carried over here.
    add_documented_function(catalog, "extract_building_heights", "features, defaults=None",
        "One height in metres per building feature, from its height or level properties.\n"
        "\n"
        "The first present of height, building:height, render_height, roof:height decides (a unit is allowed in "
        "text); otherwise building:levels, levels or building:part:levels times the level height; otherwise the "
        "default. An unusable value warns and gets the default.\n"
        "\n"
        "Args:\n"
        "    features: a GeoJSON FeatureCollection, Feature or bare geometry (a dict).\n"
        "    defaults: None, or a dict with 'height_m' (default 10.0) and 'level_height_m' (default 3.0).\n"
        "\n"
        "Returns:\n"
        "    A dict: 'heights_m' (floats, in feature order), 'attributes' (the property used, or \"default\"), "
        "'fallback_count' and 'warnings'.\n"
        "\n"
        "Raises:\n"
        "    TypeError: a default that is not a number.\n"
        "    ValueError: defaults that are not a dict, or features that are not GeoJSON.",
        &extract_building_heights_py,
                 pyb::arg("features"), pyb::arg("defaults") = pyb::none());
}

}  // namespace qv::py::gis
