// geometry_measure (and its second name measure_geometries): the total area
// and length of a GeoJSON geometry, Feature or FeatureCollection from
// Python, in the result dict. The work runs with the interpreter released, like
// every geometry function.
#include <Python.h>

#include <string>
#include <vector>

#include "geo/vector_geometry/measurement.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

// None is both metrics; a str is one; a list or a tuple gives its items,
// each a str. The names themselves are judged by the measurement.
std::vector<std::string> metric_names(const pyb::handle& metrics) {
    if (metrics.is_none()) return {"area", "length"};
    if (PyUnicode_Check(metrics.ptr())) return {text_argument(metrics, "metrics")};
    if (!PyList_Check(metrics.ptr()) && !PyTuple_Check(metrics.ptr())) {
        raise_gis_error(geo::gis::GisError::invalid_argument(
            "invalid_argument: metrics must be a string or sequence of strings"));
    }
    std::vector<std::string> names;
    for (const pyb::handle item : metrics) names.push_back(text_argument(item, "metrics"));
    return names;
}

// The geometry is converted before the metrics and the metrics before the
// CRS, so the first bad argument in that order is the one reported.
pyb::object geometry_measure_py(const pyb::object& geometry, const pyb::object& crs, const pyb::object& metrics) {
    const nlohmann::json value = unwrap_gis(py_to_json(geometry, JsonErrors::Strict));
    const std::vector<std::string> names = metric_names(metrics);
    const geo::crs::CrsSpec spec = required_geometry_crs(crs);
    return json_to_py(unwrap_gis(without_gil([&] { return geo::vector_geometry::geometry_measure_value(value, spec, names); })));
}

}  // namespace

void contribute_geometry_measure(BindingCatalog& catalog) {
    const char* params = "geometry, *, crs, metrics=None";
    // measure_geometries is the same function under a second name.
    const char* doc =
        "The area and length of a geometry, planar in a projected CRS, geodesic on WGS 84 in EPSG:4326.\n\n"
        "Polygon areas subtract their holes; length sums line lengths and polygon perimeters.\n\n"
        "A geodesic ring that goes round a pole encloses the side on its left, as GeographicLib reckons it: "
        "eastward round the north pole (counter-clockwise seen from above it) holds the north pole's side, "
        "which may be more than half the Earth, and the reversed ring the other side. Any other ring encloses "
        "the smaller side, whichever way it runs.\n\n"
        "Args:\n    geometry: a GeoJSON geometry or Feature (a dict); it must be valid.\n"
        "    crs: the geometry's CRS, required (\"EPSG:3857\", an EPSG code, a CRS dict); of the geographic "
        "CRSs only EPSG:4326 is measured.\n"
        "    metrics: \"area\", \"length\" or a sequence of them; None for both.\n\n"
        "Returns:\n    A dict: 'area' and 'length' (floats, None when not asked for or nothing was measured), "
        "'operation' (the input's type, count and CRS) and 'units' (\"source_crs_planar\" or "
        "\"metres_geodesic_wgs84\").\n\n"
        "Raises:\n    TypeError: arguments of the wrong type.\n"
        "    ValueError: a missing or unsupported CRS, an unknown metric, or an empty or invalid geometry.";
    for (const char* name : {"geometry_measure", "measure_geometries"}) {
        add_documented_function(catalog, name, params, doc, &geometry_measure_py, pyb::arg("geometry"),
                                pyb::kw_only(), pyb::arg("crs"), pyb::arg("metrics") = pyb::none());
    }
}

}  // namespace qv::py::gis
