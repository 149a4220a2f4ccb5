// buffer_geometry: one GeoJSON geometry or Feature from Python in, the
// result dict out. The work runs with the interpreter released, like every
// geometry function.
#include <cstdint>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "geo/vector_geometry/buffer.hpp"
#include "geo/vector_geometry/normalized_input.hpp"
#include "geo/vector_geometry/single_geometry_result.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/geometry_py.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

constexpr std::int64_t kDefaultQuadSegs = 8;

// The numbers are read first, then the geometry, then the CRS, so each
// kind of bad argument is reported in that order. A plain polygon dict is
// read, and the result's coordinates written, straight between Python and
// the rings, as the booleans do: a JSON copy of the positions each way
// costs about as much as the offset of a polygon of a hundred vertices, and
// a few hundredths of a thousand-vertex one's. Anything else takes the JSON
// way, which has every form and every error.
pyb::object buffer_geometry_py(const pyb::object& geometry, const pyb::object& distance_arg,
                               const pyb::object& quad_segs_arg, const pyb::object& crs) {
    const double distance = double_argument(distance_arg, "distance");
    const std::int64_t quad_segs =
        quad_segs_arg.is_none() ? kDefaultQuadSegs : i64_index_argument(quad_segs_arg, "quad_segs");
    std::optional<vector::geometry::Geometry> plain = plain_polygonal_geometry(geometry);
    nlohmann::json value;
    if (!plain) value = unwrap_gis(py_to_json(geometry, JsonErrors::Strict));
    const std::optional<geo::crs::CrsSpec> spec = extract_geometry_crs(crs);
    if (!plain) {
        return json_to_py(unwrap_gis(
            without_gil([&] { return geo::vector_geometry::buffer_geometry_value(value, distance, quad_segs, spec); })));
    }
    geo::vector_geometry::SingleGeometryParts parts = unwrap_gis(without_gil([&] {
        return geo::vector_geometry::buffer_geometry_parts(geo::vector_geometry::bare_geometry_input(std::move(*plain)),
                                                           distance, quad_segs, spec);
    }));
    return geometry_result_to_py(parts.geometry, std::move(parts.operation));
}

}  // namespace

void contribute_geometry_buffer(BindingCatalog& catalog) {
    add_documented_function(catalog, "buffer_geometry", "geometry, distance, *, quad_segs=8, crs=None",
                 "Grow (or, with a negative distance, shrink) one geometry by a distance.\n\n"
                 "Joins and caps are round. Distances are in the coordinates' units (metres in a projected CRS, "
                 "degrees in EPSG:4326); nothing is converted.\n\n"
                 "Args:\n    geometry: one GeoJSON geometry or Feature.\n"
                 "    distance: the offset, in the coordinates' units.\n"
                 "    quad_segs: segments that approximate a quarter circle.\n"
                 "    crs: the geometry's CRS, when its metadata gives none.\n\n"
                 "Returns:\n    A dict: 'geometry' (a Polygon or MultiPolygon) and 'operation' (its record and "
                 "warnings).\n\n"
                 "Raises:\n    TypeError: arguments of the wrong type.\n"
                 "    ValueError: an empty or invalid geometry, a bad quad_segs, or no usable CRS.",
                 &buffer_geometry_py,
                 pyb::arg("geometry"), pyb::arg("distance"), pyb::kw_only(), pyb::arg("quad_segs") = pyb::none(),
                 pyb::arg("crs") = pyb::none());
}

}  // namespace qv::py::gis
