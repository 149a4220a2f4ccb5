// estimate_local_utm: the WGS 84 / UTM zone of a scene from its bounds or
// its GeoJSON geometry.
#include <Python.h>

#include <optional>
#include <string>
#include <vector>

#include "geo/scene_domain/local_utm.hpp"
#include "geo/vector_read/feature_normalization.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/exceptions.hpp"

namespace qv::py::gis {

namespace {

// A tuple of exactly four items that all convert to float; anything else is
// taken as GeoJSON.
std::optional<geo::gis::Bounds> utm_bounds_tuple(const pyb::handle& value) {
    // A list of four numbers does not pass here and goes on to the GeoJSON branch; a named tuple
    // of four does, being a tuple subclass.
    if (!PyTuple_Check(value.ptr()) || PyTuple_GET_SIZE(value.ptr()) != 4) return std::nullopt;
    double n[4];
    for (Py_ssize_t i = 0; i < 4; ++i) {
        n[i] = PyFloat_AsDouble(PyTuple_GET_ITEM(value.ptr(), i));
        // -1.0 is an ordinary longitude or latitude as well as the error return, so (-1.0, 50, 1,
        // 52) is accepted only because no exception is pending.
        if (n[i] == -1.0 && PyErr_Occurred()) {
            // The exception must not stay pending, since the caller goes on to make more Python
            // calls with the same value.
            clear_conversion_error();
            return std::nullopt;
        }
    }
    return geo::gis::Bounds{n[0], n[1], n[2], n[3]};
}

// Neither the order nor the range of tuple bounds is checked here; they go to the estimate as
// given, and its failure is raised by unwrap_gis.
pyb::dict estimate_local_utm_py(const pyb::object& value) {
    std::optional<geo::gis::Bounds> bounds = utm_bounds_tuple(value);
    if (!bounds) {
        // The conversion fails before the normalisation is tried. Lenient mode refuses NaN and
        // infinite numbers, so such coordinates never reach the bounds.
        const auto features = unwrap_gis(geo::vector_read::normalize_features(unwrap_gis(py_to_json(value, JsonErrors::Lenient))));
        bounds = unwrap_gis(geo::scene_domain::feature_bounds_for_utm(features));
    }
    // Both branches have filled bounds by now: a failure in the GeoJSON one has already raised.
    const geo::scene_domain::LocalUtm utm = unwrap_gis(geo::scene_domain::estimate_local_utm(*bounds));
    pyb::dict out;
    out["epsg"] = pyb::int_(utm.epsg);
    // Built from the same number as 'epsg', so the two cannot disagree: 32633 gives "EPSG:32633".
    out["crs"] = pyb::str("EPSG:" + std::to_string(utm.epsg));
    out["zone"] = pyb::int_(utm.zone);
    out["hemisphere"] = utm.north ? "north" : "south";
    out["center"] = pyb::make_tuple(utm.center_lon, utm.center_lat);
    // Confidence restates the antimeridian flag and weighs nothing else, such as the width of the
    // area.
    out["confidence"] = utm.antimeridian ? "low" : "high";
    out["antimeridian"] = pyb::bool_(utm.antimeridian);
    out["warnings"] = pyb::list();
    return out;
}

}  // namespace

void contribute_local_utm(BindingCatalog& catalog) {
    add_documented_function(catalog, "estimate_local_utm", "bounds_or_geometry",
        "The WGS 84 / UTM zone whose band holds the centre of an area: a local metric CRS for a scene.\n"
        "\n"
        "Args:\n"
        "    bounds_or_geometry: (left, bottom, right, top) in degrees of longitude and latitude (left greater "
        "than right crosses the antimeridian), or a GeoJSON object (a dict).\n"
        "\n"
        "Returns:\n"
        "    A dict: 'epsg' (326zz or 327zz), 'crs' (\"EPSG:...\"), 'zone' (1 to 60), 'hemisphere', 'center' "
        "(longitude, latitude), 'confidence' (\"low\" across the antimeridian), 'antimeridian' and 'warnings'.\n"
        "\n"
        "Raises:\n"
        "    ValueError: bounds reaching north of 84 or south of -80 degrees, disordered bounds, a geometry "
        "without positions, or a value that is neither bounds nor GeoJSON.",
        &estimate_local_utm_py,
                 pyb::arg("bounds_or_geometry"));
}

}  // namespace qv::py::gis
