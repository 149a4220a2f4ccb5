// simplify_geometry: one GeoJSON line or polygon geometry (or a Feature of
// one) from Python in, the result dict out. The work runs with the
// interpreter released, like every geometry function.
#include <optional>

#include "geo/vector_geometry/simplify.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

// preserve_topology must be a bool: without it rings are simplified like
// lines; polygonal results are held to the validity check either way.
pyb::object simplify_geometry_py(const pyb::object& geometry, const pyb::object& tolerance_arg,
                                 const pyb::object& preserve_topology, const pyb::object& crs) {
    const double tolerance = double_argument(tolerance_arg, "tolerance");
    const bool preserve = preserve_topology.is_none() || bool_argument(preserve_topology, "preserve_topology");
    const nlohmann::json value = unwrap_gis(py_to_json(geometry, JsonErrors::Strict));
    const std::optional<geo::crs::CrsSpec> spec = extract_geometry_crs(crs);
    return json_to_py(unwrap_gis(without_gil([&] { return geo::vector_geometry::simplify_geometry_value(value, tolerance, spec, preserve); })));
}

}  // namespace

void contribute_geometry_simplify(BindingCatalog& catalog) {
    add_documented_function(catalog, "simplify_geometry", "geometry, tolerance, *, preserve_topology=True, crs=None",
                 "Reduce the positions of one line or polygon geometry within a tolerance.\n\n"
                 "Lines are simplified by Douglas-Peucker, a position exactly at the tolerance dropped; polygon "
                 "rings lose, one at a time, the vertex that spans the smallest triangle with its neighbours; "
                 "polygonal results are always checked for validity.\n\n"
                 "Args:\n    geometry: one GeoJSON LineString, MultiLineString, Polygon or MultiPolygon, or a "
                 "Feature of one.\n"
                 "    tolerance: in the coordinates' units; line distances, and the doubled areas of ring "
                 "triangles, are compared with its square.\n"
                 "    preserve_topology: a bool; when False, rings are simplified like closed lines, by "
                 "Douglas-Peucker.\n"
                 "    crs: the geometry's CRS, when its metadata gives none.\n\n"
                 "Returns:\n    A dict: 'geometry' and 'operation' (its record, with an 'empty_output' or "
                 "'geometry_type_changed' warning when they apply).\n\n"
                 "Raises:\n    TypeError: arguments of the wrong type.\n"
                 "    ValueError: an unsupported or invalid geometry, or an unusable CRS.",
                 &simplify_geometry_py, pyb::arg("geometry"), pyb::arg("tolerance"), pyb::kw_only(),
                 pyb::arg("preserve_topology") = pyb::none(), pyb::arg("crs") = pyb::none());
}

}  // namespace qv::py::gis
