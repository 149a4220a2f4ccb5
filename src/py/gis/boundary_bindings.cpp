// load_boundary: a GeoJSON polygon file, an optional one-comparison filter,
// union or collection, an optional target CRS in; the boundary dict out.
#include <optional>
#include <string>
#include <utility>

#include "geo/vector_boundary/load_boundary.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"

namespace qv::py::gis {

namespace {

// The plain arguments are checked before the CRS is read, so a mistyped one
// stops the call before anything else runs.
pyb::object load_boundary_py(const pyb::object& path, const pyb::object& layer, const pyb::object& where,
                             const pyb::object& union_kept, const pyb::object& dst_crs) {
    geo::vector_boundary::BoundaryRequest request;
    request.path = str_path_argument(path, "path");
    request.layer = optional_text_argument(layer, "layer");
    request.where = optional_text_argument(where, "where");
    request.union_kept = bool_argument(union_kept, "union");
    request.dst_crs = extract_crs(dst_crs);
    return json_to_py(unwrap_gis(geo::vector_boundary::load_boundary(std::move(request))));
}

}  // namespace

void contribute_vector_boundary(BindingCatalog& catalog) {
    // Leaving `where` out means no filter, as None does; the signature shows
    // it without a value of its own.
    add_documented_function(
        catalog, "load_boundary", "path, *, layer=None, where=..., union=True, dst_crs=None",
        "Read a GeoJSON polygon file as one boundary geometry.\n\n"
        "The features that pass the filter are kept (and reprojected when asked); the boundary is the one "
        "kept feature's geometry, otherwise the exact union of the kept polygons.\n\n"
        "Args:\n    path: the GeoJSON file.\n"
        "    layer: the layer name passed to the reader.\n"
        "    where: one comparison of a property with a literal, such as \"name = 'Norway'\" or "
        "\"pop >= 1000\" (=, ==, !=, <, >, <=, >=); left out or None keeps every feature.\n"
        "    union: False for a GeometryCollection of the kept geometries instead of their union.\n"
        "    dst_crs: a CRS to reproject the kept features into.\n\n"
        "Returns:\n    A dict: 'features' (the kept FeatureCollection), 'geometry' (the boundary, None when "
        "nothing was kept), 'info', 'operation' (counts, CRS, the filter) and 'warnings'.\n\n"
        "Raises:\n    TypeError: arguments of the wrong type.\n"
        "    FileNotFoundError: a path that does not exist.\n"
        "    ValueError: a malformed where clause, a feature without geometry, a non-polygonal geometry to "
        "union, or an invalid CRS.",
        &load_boundary_py, pyb::arg("path"), pyb::kw_only(), pyb::arg("layer") = pyb::none(),
                 pyb::arg("where") = pyb::none(), pyb::arg("union") = pyb::bool_(true),
                 pyb::arg("dst_crs") = pyb::none());
}

}  // namespace qv::py::gis
