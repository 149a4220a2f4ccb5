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

namespace qv::py {

namespace {

// The plain arguments are checked before the CRS is read, so a mistyped one
// stops the call before anything else runs.
pyb::object load_boundary_py(const pyb::object& path, const pyb::object& layer, const pyb::object& where,
                             const pyb::object& union_kept, const pyb::object& dst_crs) {
    gis::BoundaryRequest request;
    request.path = str_path_argument(path, "path");
    request.layer = optional_text_argument(layer, "layer");
    request.where = optional_text_argument(where, "where");
    request.union_kept = bool_argument(union_kept, "union");
    request.dst_crs = extract_crs(dst_crs);
    return json_to_py(unwrap_gis(gis::load_boundary(std::move(request))));
}

}  // namespace

void contribute_vector_boundary(BindingCatalog& catalog) {
    // Leaving `where` out means no filter, as None does; the signature shows
    // it without a value of its own.
    add_function(catalog, "load_boundary", "path, *, layer=None, where=..., union=True, dst_crs=None",
                 &load_boundary_py, pyb::arg("path"), pyb::kw_only(), pyb::arg("layer") = pyb::none(),
                 pyb::arg("where") = pyb::none(), pyb::arg("union") = pyb::bool_(true),
                 pyb::arg("dst_crs") = pyb::none());
}

}  // namespace qv::py
