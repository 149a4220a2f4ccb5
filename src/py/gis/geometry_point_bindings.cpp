// geometry_centroid, representative_point and interpolate_line: one point
// derived from a GeoJSON input from Python, in the result dict. The work
// runs with the interpreter released, like every geometry function.
#include <optional>

#include "geo/vector_geometry/centroid.hpp"
#include "geo/vector_geometry/line_interpolation.hpp"
#include "geo/vector_geometry/representative_point.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

// The geometry is turned into JSON before the CRS is read, so when both are bad the geometry's
// error is the one raised. Nothing from Python is needed after these two steps: value and spec are
// C++ objects, which lets the computation run without the interpreter.
pyb::object geometry_centroid_py(const pyb::object& geometry, const pyb::object& crs) {
    const nlohmann::json value = unwrap_gis(py_to_json(geometry, JsonErrors::Strict));
    const std::optional<geo::crs::CrsSpec> spec = extract_geometry_crs(crs);
    // Read from the inside out: the lambda runs with the interpreter released and so must touch no
    // Python object, only the converted value and spec. unwrap_gis and json_to_py stand outside
    // without_gil because raising an error and building the result dict both need the interpreter
    // held again.
    return json_to_py(unwrap_gis(without_gil([&] { return geo::vector_geometry::geometry_centroid_value(value, spec); })));
}

// Keeps the same order as geometry_centroid_py, geometry and then CRS, and differs only in the
// computation it calls.
pyb::object representative_point_py(const pyb::object& geometry, const pyb::object& crs) {
    const nlohmann::json value = unwrap_gis(py_to_json(geometry, JsonErrors::Strict));
    // An empty spec is not refused here. It is passed on as it is, since the geometry's own
    // metadata may give the CRS.
    const std::optional<geo::crs::CrsSpec> spec = extract_geometry_crs(crs);
    return json_to_py(unwrap_gis(without_gil([&] { return geo::vector_geometry::representative_point_value(value, spec); })));
}

// The numbers are read before the geometry, so a bad distance is reported
// before a bad geometry; None for normalized is False.
pyb::object interpolate_line_py(const pyb::object& geometry, const pyb::object& distance_arg,
                                const pyb::object& normalized_arg, const pyb::object& crs) {
    // The distance is only converted here, and its range is left to the computation because it
    // depends on normalized: 0.5 is half the line's length when normalized is true, and half a CRS
    // unit along it when false.
    const double distance = double_argument(distance_arg, "distance");
    // The None test must come first: it short-circuits, so bool_argument sees only a value the
    // caller really gave, and the bound default of None yields false.
    const bool normalized = !normalized_arg.is_none() && bool_argument(normalized_arg, "normalized");
    const nlohmann::json value = unwrap_gis(py_to_json(geometry, JsonErrors::Strict));
    const std::optional<geo::crs::CrsSpec> spec = extract_geometry_crs(crs);
    // The lambda captures by reference, which holds because without_gil's result is used within
    // this same statement, while value, spec and the two numbers are still alive.
    return json_to_py(unwrap_gis(without_gil([&] { return geo::vector_geometry::interpolate_line_value(value, distance, normalized, spec); })));
}

}  // namespace

// For each function the signature text and the pyb::arg list are written separately, so a
// parameter added, renamed or moved must be changed in both, and in the order of the C++
// function's parameters. Arguments after pyb::kw_only() can be passed by name only.
void contribute_geometry_points(BindingCatalog& catalog) {
    add_documented_function(
        catalog, "geometry_centroid", "geometry, *, crs=None",
        "The centroid of a geometry: area-weighted for polygons, length-weighted for lines, the mean of points.\n\n"
        "Args:\n    geometry: a GeoJSON geometry or Feature (a dict).\n"
        "    crs: the geometry's CRS (required unless its metadata gives one).\n\n"
        "Returns:\n    A dict: 'geometry' (a GeoJSON Point) and 'operation' (the input's type, count and CRS).\n\n"
        "Raises:\n    TypeError: arguments of the wrong type.\n"
        "    ValueError: no CRS, an empty or invalid geometry, a polygon of zero area, or an unsupported CRS.",
        &geometry_centroid_py, pyb::arg("geometry"), pyb::kw_only(), pyb::arg("crs") = pyb::none());
    add_documented_function(
        catalog, "representative_point", "geometry, *, crs=None",
        "A point that lies on a geometry: inside its polygons (the middle of the widest stretch of a horizontal "
        "line across any of them), halfway along its lines, or its first point.\n\n"
        "Args:\n    geometry: a GeoJSON geometry or Feature (a dict).\n"
        "    crs: the geometry's CRS (required unless its metadata gives one).\n\n"
        "Returns:\n    A dict: 'geometry' (a GeoJSON Point) and 'operation' (the input's type, count and CRS).\n\n"
        "Raises:\n    TypeError: arguments of the wrong type.\n"
        "    ValueError: no CRS, an empty or invalid geometry, lines of zero length, or an unsupported CRS.",
        &representative_point_py, pyb::arg("geometry"), pyb::kw_only(), pyb::arg("crs") = pyb::none());
    // The signature text shows normalized=False while the bound default is None. The two agree
    // only because interpolate_line_py reads None as false.
    add_documented_function(
        catalog, "interpolate_line", "geometry, distance, *, normalized=False, crs=None",
        "The point at a distance along a LineString or MultiLineString (its lines taken in order).\n\n"
        "Args:\n    geometry: a GeoJSON LineString or MultiLineString, or a Feature holding one.\n"
        "    distance: from the start, in CRS units (metres, geodesic, in EPSG:4326); with normalized, a "
        "fraction of the length in [0, 1].\n"
        "    normalized: read distance as a fraction of the total length.\n"
        "    crs: the geometry's CRS (required unless its metadata gives one).\n\n"
        "Returns:\n    A dict: 'geometry' (a GeoJSON Point), 'distance', 'normalized' and 'operation'.\n\n"
        "Raises:\n    TypeError: arguments of the wrong type.\n"
        "    ValueError: no CRS, a negative, non-finite or too large distance, another geometry type, or an "
        "empty, invalid or zero-length line.",
        &interpolate_line_py, pyb::arg("geometry"), pyb::arg("distance"), pyb::kw_only(),
        pyb::arg("normalized") = pyb::none(), pyb::arg("crs") = pyb::none());
}

}  // namespace qv::py::gis
